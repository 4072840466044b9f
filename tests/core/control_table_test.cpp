// The panel's control table: what has to hold for any set of rows, so that a row added for a
// new control cannot take another's key, name or place in the tab order. (Where the controls
// stand, and what their tooltips say, the window tests check on the real widgets.)

#include "controls/control_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace pelmora {
namespace {

TEST(ControlTable, NamesKeysAndTabIndicesAreEachUsedOnceAcrossPanelAndActions) {
    std::set<std::string_view> names;
    std::set<std::string_view> keys;
    std::vector<std::int32_t> tabIndices;
    for (const ControlRow& row : ControlTable()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        for (const std::string_view key : row.keys) {
            if (!key.empty()) {
                EXPECT_TRUE(keys.insert(key).second) << row.name << " " << key;
            }
        }
        if (row.tabIndex >= 0) tabIndices.push_back(row.tabIndex);
        EXPECT_EQ(row.action == ControlAction::Zoom, row.zoom > 0) << row.name;
    }
    // The actions beside the panel share the window's keys and names with the panel.
    for (const ActionRow& row : ActionTable()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        for (const std::string_view key : row.keys) {
            if (!key.empty()) {
                EXPECT_TRUE(keys.insert(key).second) << row.name << " " << key;
            }
        }
    }
    // The tab indices run 0, 1, 2, ... without a gap.
    std::sort(tabIndices.begin(), tabIndices.end());
    for (std::size_t i = 0; i < tabIndices.size(); ++i) {
        EXPECT_EQ(tabIndices[i], static_cast<std::int32_t>(i));
    }
}

}  // namespace
}  // namespace pelmora
