#pragma once

// The viewer's panel of controls as one table: every fact about a control (its name, caption,
// keys, tooltip, place, tab order and the enable sets it belongs to) is one row here, and the
// window builds, places, connects and enables its controls from the rows. Nothing here knows a
// widget toolkit.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "playback/transport.h"

namespace pelmora {

// The counter's text while no movie is open.
inline constexpr std::string_view kNoFrameCaption = "----/----";

enum class ControlKind : std::uint8_t { Button, Slider, Counter };

// What using a control does; the window binds one handler to each action. Every zoom button
// has the action Zoom and its own factor.
enum class ControlAction : std::uint8_t {
    None,  // the counter: shows, does nothing
    Open,
    Close,
    Zoom,
    Redraw,
    DropMode,
    Save,
    Exit,
    First,
    Previous,
    Play,
    Stop,
    Next,
    Last,
    Seek,
};

// A control's state in an enable set. A flag enables its control when the flag is set at the
// moment the set is applied; Unchanged leaves the control as it is.
enum class Enable : std::uint8_t { Off, On, IfCanDrop, IfCanSeek, Unchanged };

// The panel has two lines of controls. Along a line the controls stand left to right in the
// order of the table: each overlaps the one before it by a pixel, unless it starts a group,
// which stands a small gap to the right of the group before.
enum class PanelLine : std::uint8_t { Upper, Lower };

struct ControlRow {
    std::string_view name;  // the control's name, by which the window and its tests know it
    ControlKind kind;
    ControlAction action;
    std::int32_t zoom;         // the factor of a zoom button; 0 for every other control
    std::string_view caption;  // the caption at start
    // The keys that use the control, in Qt's portable key text ("Ctrl+O"); empty ones unused.
    std::array<std::string_view, 2> keys;
    bool keyRepeats;  // a held key acts again and again (stepping), not once per press
    // What the control does, in words: the start of its tooltip, and the name a screen reader
    // reads for a button whose caption is symbols (namedByDescription).
    std::string_view description;
    std::string_view toolTipNote;  // follows the keys in the tooltip
    bool namedByDescription;
    PanelLine line;
    bool startsGroup;
    std::int32_t width;     // in pixels; the counter sizes itself to its text
    std::int32_t tabIndex;  // the order in which the focus moves through the panel
    std::array<Enable, kControlSetCount> enable;  // indexed by ControlSet
};

// Every control of the panel, in the order in which an enable set is applied to them.
std::span<const ControlRow> ControlTable();

// Where a control stands in the panel, in pixels.
struct ControlPlace {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The place of the control in row index of ControlTable(), worked out from the rows before it
// on its line.
ControlPlace PlaceOfControl(std::size_t index);

// The panel's size that shows every control whole.
std::int32_t PanelWidth();
std::int32_t PanelHeight();

// The tooltip of a row: its description, then its keys in brackets ("Esc or S"), then its
// note.
std::string ControlToolTip(const ControlRow& row);

// The viewer's choices beside the panel. They have no control in the panel (its row stays as
// it is): each has keys and an item in the picture's context menu.
enum class ViewerAction : std::uint8_t {
    Fit,          // zoom to the largest whole factor whose picture fits the picture area
    Loop,         // playback goes on from frame 0 after the last frame
    Slower,       // the next lower playback speed
    Faster,       // the next higher playback speed
    NormalSpeed,  // the movie's own rate
    FullScreen,   // the picture area takes the screen, the panel stays below it
};

struct ActionRow {
    std::string_view name;  // the action's name, by which the window and its tests know it
    ViewerAction action;
    std::string_view caption;              // the menu item's text
    std::array<std::string_view, 2> keys;  // as in ControlRow
    bool keyRepeats;
    bool checkable;                // an on/off choice: the menu item shows whether it is on
    std::string_view description;  // the tooltip's words
};

// Every action beside the panel, in the order of the context menu.
std::span<const ActionRow> ActionTable();

// The tooltip of an action: its description, then its keys in brackets.
std::string ActionToolTip(const ActionRow& row);

}  // namespace pelmora
