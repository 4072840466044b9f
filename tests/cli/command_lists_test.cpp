// The manual page describes the commands of pelmora-cli's command table, each with the options
// its row declares: a command or an option added to the table and forgotten in the page fails
// here, and so does one left behind after removal. (The shell completions are made from the
// table at build time; tests/packaging/check_completion.sh tries them.)

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_table.h"

namespace {

using Names = std::set<std::string>;
using pelmora::cli::Command;
using pelmora::cli::Commands;

std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(PELMORA_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Names TableCommands() {
    Names names;
    for (const Command* command : Commands()) names.insert(command->name);
    return names;
}

Names TableOptions(const Command& command) {
    Names names;
    for (const auto& option : command.options) names.insert(option.name);
    return names;
}

// Every first group of pattern's matches in text.
Names Matches(const std::string& text, const std::string& pattern) {
    Names found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

TEST(CommandLists, TheManualPageDescribesEveryCommandOfTheTable) {
    const std::string man = ReadSource("man/pelmora-cli.1");
    const std::string synopsis = man.substr(0, man.find(".SH DESCRIPTION"));
    const std::string commands =
        man.substr(man.find(".SH COMMANDS"), man.find(".SH OPTIONS") - man.find(".SH COMMANDS"));
    const std::string options = man.substr(man.find(".SH OPTIONS"));
    EXPECT_EQ(Matches(synopsis, R"(\.B pelmora\\-cli ([a-z]+))"), TableCommands());
    EXPECT_EQ(Matches(commands, R"(\.TP\n\.B ([a-z]+)\n)"), TableCommands());
    // Each option opens an entry of OPTIONS: ".B \-\-json" or ".BI \-\-out " and its value.
    Names described;
    for (const std::string& entry : Matches(options, R"(\.TP\n\.B[IR]? ((\\-|[a-z])+))")) {
        described.insert(std::regex_replace(entry, std::regex(R"(\\-)"), "-"));
    }
    for (const Command* command : Commands()) {
        for (const std::string& option : TableOptions(*command)) {
            EXPECT_TRUE(described.contains("--" + option)) << option;
        }
    }
}

}  // namespace
