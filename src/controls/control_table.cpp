/*
 * Describes the viewer's panel as constant tables, one row per control and one per extra action,
 * and derives pixel places, panel size and tooltip texts from them. No coordinates are stored: a
 * control's left edge follows from the widths and group flags of the rows before it on the same
 * line, so the order of rows is the order on screen. The panel's width is in turn measured from
 * those places. Nothing here keeps changing state, so the functions can be called in any order and
 * give the same answer each time.
 */
#include "controls/control_table.h"

#include <algorithm>
#include <cassert>

namespace pelmora {

namespace {

using enum ControlKind;
using enum ControlAction;
using enum Enable;
using enum PanelLine;

// One row per control, three lines a row:
//   name, kind, action, zoom factor, caption, keys, whether a held key repeats;
//   description (the tooltip's words), the tooltip's note after the keys, whether the
//   description names the button for a screen reader;
//   line, whether it starts a group, width, tab index, enable in NoMovie, Stopped, Playing,
//   Saving.
// clang-format off
constexpr ControlRow kControls[] = {
    {"OpenButton",     Button,  Open,     0, "Open",          {"Ctrl+O"},   false,
     "Open a movie", "; or drop a movie file here", false,
     Lower, true,   73,  0, {On, Off, Off, Off}},
    {"CloseButton",    Button,  Close,    0, "Close",         {"Ctrl+W"},   false,
     "Close the movie", "", false,
     Lower, false,  73,  1, {Off, On, Off, Unchanged}},
    {"X1Button",       Button,  Zoom,     1, "X 1",           {"1"},        false,
     "Zoom 1", "", false,
     Lower, true,   25,  3, {Off, On, On, Off}},
    {"X2Button",       Button,  Zoom,     2, "X 2",           {"2"},        false,
     "Zoom 2", "", false,
     Lower, false,  25, 10, {Off, On, On, Off}},
    {"X3Button",       Button,  Zoom,     3, "X 3",           {"3"},        false,
     "Zoom 3", "", false,
     Lower, false,  25, 11, {Off, On, On, Off}},
    {"X4Button",       Button,  Zoom,     4, "X 4",           {"4"},        false,
     "Zoom 4", "", false,
     Lower, false,  25, 12, {Off, On, On, Off}},
    {"X8Button",       Button,  Zoom,     8, "X 8",           {"8"},        false,
     "Zoom 8", "", false,
     Lower, false,  25, 13, {Off, On, On, Off}},
    {"ReDrawButton",   Button,  Redraw,   0, "Re",            {},           false,
     "Redraw the picture", "", false,
     Lower, false,  25, 14, {Off, On, Off, Off}},
    {"PlayModeButton", Button,  DropMode, 0, kNoDropCaption,  {},           false,
     "No Drop: every frame is shown. Drop: late frames are skipped", "", false,
     Lower, false,  49, 15, {Off, IfCanDrop, IfCanDrop, Off}},
    {"SaveButton",     Button,  Save,     0, "Save",          {"Ctrl+S"},   false,
     "Save the picture as BMP", "", false,
     Lower, true,   73, 16, {Off, On, Off, Off}},
    {"ExitButton",     Button,  Exit,     0, "Exit",          {},           false,
     "", "", false,
     Lower, false,  73, 17, {On, On, Off, Off}},
    {"TopButton",      Button,  First,    0, "|<<",           {"Home"},     false,
     "First frame", "", true,
     Upper, true,   25,  2, {Off, On, Off, Off}},
    {"PreviousButton", Button,  Previous, 0, "<||",           {"Left"},     true,
     "Previous frame", "", true,
     Upper, false,  25,  4, {Off, On, Off, Off}},
    {"PlayButton",     Button,  Play,     0, kStoppedCaption, {"Space"},    false,
     "Play / pause", "", true,
     Upper, false,  25,  6, {Off, On, On, Off}},
    {"StopButton",     Button,  Stop,     0, "[]",            {"Esc", "S"}, false,
     "Stop", "", true,
     Upper, false,  25,  7, {Off, Off, On, Off}},
    {"NextButton",     Button,  Next,     0, "||>",           {"Right"},    true,
     "Next frame", "", true,
     Upper, false,  25,  8, {Off, On, Off, Off}},
    {"BottomButton",   Button,  Last,     0, ">>|",           {"End"},      false,
     "Last frame", "", true,
     Upper, false,  25,  9, {Off, On, Off, Off}},
    {"TrackBar1",      Slider,  Seek,     0, "",              {},           false,
     "Frame", "", false,
     Upper, true,  273,  5, {Off, IfCanSeek, IfCanSeek, Off}},
    {"Label1",         Counter, None,     0, kNoFrameCaption, {},           false,
     "", "", false,
     Upper, true,   54, -1, {Unchanged, Unchanged, Unchanged, Unchanged}},
};
// clang-format on

// One row per action: name, action, caption, keys, whether a held key repeats, whether it is
// an on/off choice, description.
// clang-format off
constexpr ActionRow kActions[] = {
    {"FitAction",         ViewerAction::Fit,         "Fit",          {"0"},         false, true,
     "Zoom to fit the window"},
    {"LoopAction",        ViewerAction::Loop,        "Loop",         {"L"},         false, true,
     "Play on from the first frame after the last"},
    {"SlowerAction",      ViewerAction::Slower,      "Slower",       {"["},         false, false,
     "Play slower (down to 1/4x)"},
    {"FasterAction",      ViewerAction::Faster,      "Faster",       {"]"},         false, false,
     "Play faster (up to 4x)"},
    {"NormalSpeedAction", ViewerAction::NormalSpeed, "Normal speed", {"Backspace"}, false, false,
     "Play at the movie's own rate"},
    {"FullScreenAction",  ViewerAction::FullScreen,  "Full screen",  {"F11"},       false, true,
     "Full screen, or back (also a double-click on the picture)"},
};
// clang-format on

// The panel's measures: its margin, the tops of its two lines, the height of a line's controls
// and the gap between two groups.
constexpr std::int32_t kMargin = 8;
// Indexed by the numeric value of a row's PanelLine, so the entries must stay in the order of its
// enumerators, and a further line needs its own top here.
constexpr std::int32_t kLineTop[] = {8, 40};
// With tops 32 pixels apart, this height leaves 7 free pixels between the two lines.
constexpr std::int32_t kControlHeight = 25;
// Also the space PanelWidth leaves to the right of the widest line.
constexpr std::int32_t kGroupGap = 7;
// The counter's text is 12 pixels high and stands 8 pixels below its line's top.
constexpr std::int32_t kCounterDrop = 8;
constexpr std::int32_t kCounterHeight = 12;

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it, and pointers to
// its rows, for the whole run.
std::span<const ControlRow> ControlTable() { return kControls; }

// Works out a place by recursion: each control asks for the place of its nearest predecessor on
// the same line, back to the line's first control. CloseButton, for example, follows OpenButton
// (left 8, width 73, end 81) and lands at 80; X1Button starts a group after CloseButton's end at
// 153 and lands at 160.
ControlPlace PlaceOfControl(std::size_t index) {
    // The index is a row number of ControlTable(). A build with NDEBUG drops this check, so the
    // caller has to keep to the range.
    assert(index < std::size(kControls));
    const ControlRow& row = kControls[index];
    // Stands for the first control of a line, which finds no predecessor; its startsGroup flag
    // then has no effect.
    std::int32_t left = kMargin;
    // The test comes before the decrement, so the body sees index - 1 down to 0, and the unsigned
    // counter is never used after wrapping.
    for (std::size_t before = index; before-- > 0;) {
        const ControlRow& neighbour = kControls[before];
        // The two lines are laid out independently, so rows of the other line may stand in between
        // without shifting anything.
        if (neighbour.line != row.line) continue;
        const ControlPlace place = PlaceOfControl(before);
        const std::int32_t end = place.left + place.width;
        // Within a group, neighbours overlap by one pixel; end is the first pixel past the
        // neighbour.
        left = row.startsGroup ? end + kGroupGap : end - 1;
        break;
    }
    const std::int32_t lineTop = kLineTop[static_cast<std::size_t>(row.line)];
    if (row.kind == Counter) return {left, lineTop + kCounterDrop, row.width, kCounterHeight};
    return {left, lineTop, row.width, kControlHeight};
}

// The lower line reaches furthest, with ExitButton at 432 and 73 wide ending at 505, so the result
// is 512.
std::int32_t PanelWidth() {
    std::int32_t right = 0;
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        if (kControls[i].kind == Counter) continue;  // sizes itself; the window makes room
        const ControlPlace place = PlaceOfControl(i);
        right = std::max(right, place.left + place.width);
    }
    return right + kGroupGap;
}

// Measured from the second line's top: 40 + 25 + 8 = 73. It holds as long as that line is the
// lowest.
std::int32_t PanelHeight() { return kLineTop[1] + kControlHeight + kMargin; }

namespace {

// Joins description, keys and note. StopButton's row gives "Stop (Esc or S)"; a row with no
// description, keys or note, such as ExitButton's, gives an empty string.
std::string ToolTipText(std::string_view description, const std::array<std::string_view, 2>& keys,
                        std::string_view note) {
    std::string text(description);
    // A second key is looked at only when there is a first, so a row with a single key must put it
    // in the first place.
    if (!keys[0].empty()) {
        text += " (";
        text += keys[0];
        if (!keys[1].empty()) {
            text += " or ";
            text += keys[1];
        }
        text += ")";
    }
    // Added without a separator, so a note brings its own punctuation, as in "Open a movie
    // (Ctrl+O); or drop a movie file here".
    text += note;
    return text;
}

}  // namespace

std::string ControlToolTip(const ControlRow& row) {
    return ToolTipText(row.description, row.keys, row.toolTipNote);
}

std::span<const ActionRow> ActionTable() { return kActions; }

// Action rows have no note, so the text ends after the keys: "Zoom to fit the window (0)".
std::string ActionToolTip(const ActionRow& row) {
    return ToolTipText(row.description, row.keys, {});
}

}  // namespace pelmora
