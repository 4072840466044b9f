// The functions the worker calls: one viewer, its handlers, and its look as one JSON object
// after each of them. Pointers into the module's memory are handed out for the pictures, which
// the worker copies out before its next call.

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "controls/control_table.h"
#include "movie/movie_formats.h"
#include "movie/movie_info.h"
#include "web/web_viewer.h"

namespace {

using pelmora::web::Control;
using pelmora::web::WebViewer;

// The one viewer, built on the first call and kept while the module runs. All exported functions
// go through it, so what one call changes is there for the next.
WebViewer& Viewer() {
    static WebViewer viewer;
    return viewer;
}

void AppendQuoted(std::string& json, const std::string& text) {
    json += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            default:
                // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be
                // negative there, compare below 0x20 and be escaped as if it were a control
                // character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    json += '"';
}

// Appends "name":value and a comma. Seventeen significant digits bring a double back exactly, and
// whole numbers print without a point, as in "loop":1, here. The name goes in unescaped, so it
// must need no escaping.
void AppendNumber(std::string& json, const char* name, double value) {
    json += '"';
    json += name;
    json += "\":";
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", value);
    json += number;
    json += ',';
}

// Leaves a comma behind like AppendNumber, so an object must not simply be closed after it:
// StateJson overwrites the last comma, and the table writers end with AppendKeys, which adds none.
void AppendText(std::string& json, const char* name, const std::string& value) {
    json += '"';
    json += name;
    json += "\":";
    AppendQuoted(json, value);
    json += ',';
}

// Building the state also empties the viewer's messages and its error, so each of them appears in
// one state object. A caller that drops the returned text loses them.
std::string StateJson(WebViewer& viewer) {
    const pelmora::MovieInfo& info = viewer.Info();
    const pelmora::ViewerState& state = viewer.State();
    std::string json = "{\"enabled\":{";
    for (std::size_t i = 0; i < pelmora::web::kControlCount; ++i) {
        if (i != 0) json += ',';
        AppendQuoted(json, std::string(pelmora::web::PageName(static_cast<Control>(i))));
        json += viewer.Enabled(static_cast<Control>(i)) ? ":true" : ":false";
    }
    json += "},\"messages\":[";
    bool first = true;
    for (const std::string& message : viewer.TakeMessages()) {
        if (!first) json += ',';
        first = false;
        AppendQuoted(json, message);
    }
    json += "],";
    AppendText(json, "error", viewer.TakeError());
    AppendText(json, "playCaption", viewer.PlayCaption());
    AppendText(json, "dropCaption", viewer.DropCaption());
    AppendText(json, "counter", viewer.Counter());
    AppendText(json, "title", viewer.Title());
    AppendText(json, "movieName", viewer.MovieName());
    AppendText(json, "format", pelmora::FormatName(info.FormatCode));
    AppendText(json, "speedCaption", std::string(pelmora::SpeedCaption(state.Speed)));
    AppendNumber(json, "loop", state.Loop ? 1 : 0);
    AppendNumber(json, "zoomToFit", state.ZoomToFit ? 1 : 0);
    AppendNumber(json, "zoom", viewer.ZoomFactor());
    AppendNumber(json, "movieOpen", state.MovieOpen);
    AppendNumber(json, "playing", viewer.TimerRunning() ? 1 : 0);
    AppendNumber(json, "currentFrame", state.CurrentFrame);
    AppendNumber(json, "clockBase", static_cast<double>(state.ClockBase));
    AppendNumber(json, "sliderValue", viewer.SliderValue());
    AppendNumber(json, "sliderMaximum", viewer.SliderMaximum());
    AppendNumber(json, "canvasWidth", viewer.CanvasWidth());
    AppendNumber(json, "canvasHeight", viewer.CanvasHeight());
    AppendNumber(json, "pictureVersion", viewer.PictureVersion());
    AppendNumber(json, "frameWidth", info.FrameWidth);
    AppendNumber(json, "frameHeight", info.FrameHeight);
    AppendNumber(json, "lastFrame", info.LastFrame);
    AppendNumber(json, "frameTime", info.FrameTime);
    AppendNumber(json, "pixelAspect", info.PixelAspect);
    AppendNumber(json, "compressMode", info.CompressMode);
    AppendNumber(json, "movieMemory", static_cast<double>(viewer.MovieMemory()));
    // The last AppendNumber left a comma; overwriting it with the brace closes the object.
    // Whatever member comes last must therefore end in a comma.
    json.back() = '}';
    return json;
}

// Owns the text that web_state returns. The pointer the worker gets stays good until the next
// web_state call assigns a new text.
std::string lastState;

// The page's names of the actions beside the panel.
const char* ActionName(pelmora::ViewerAction action) {
    switch (action) {
        case pelmora::ViewerAction::Fit:
            return "fit";
        case pelmora::ViewerAction::Loop:
            return "loop";
        case pelmora::ViewerAction::Slower:
            return "slower";
        case pelmora::ViewerAction::Faster:
            return "faster";
        case pelmora::ViewerAction::NormalSpeed:
            return "normalspeed";
        case pelmora::ViewerAction::FullScreen:
            return "fullscreen";
    }
    return "";
}

// Writes the keys that are set and skips empty slots, so a row without keys gives "keys":[]. No
// comma follows, which makes this the member to write last in an object.
void AppendKeys(std::string& json, const std::array<std::string_view, 2>& keys) {
    json += "\"keys\":[";
    bool first = true;
    for (const std::string_view key : keys) {
        if (key.empty()) continue;
        if (!first) json += ',';
        first = false;
        AppendQuoted(json, std::string(key));
    }
    json += ']';
}

// The page's controls as the window's control table has them: caption, tooltip, the name a
// screen reader reads for a button of symbols, and keys in the window's key text.
std::string ControlsJson() {
    std::string json = "[";
    for (std::size_t i = 0; i < pelmora::web::kControlCount; ++i) {
        const auto control = static_cast<Control>(i);
        const pelmora::ControlRow& row = pelmora::web::RowOf(control);
        // The text is just "[" before the first object, so a length above 1 means that an object
        // precedes this one and a comma is due.
        if (json.size() > 1) json += ',';
        json += '{';
        AppendText(json, "name", std::string(pelmora::web::PageName(control)));
        AppendText(json, "caption", std::string(row.caption));
        AppendText(json, "toolTip", pelmora::ControlToolTip(row));
        // Empty for a control that is not named by its description; the member is written all the
        // same, so every object has the same members.
        AppendText(json, "accessibleName",
                   row.namedByDescription ? std::string(row.description) : std::string());
        AppendNumber(json, "keyRepeats", row.keyRepeats ? 1 : 0);
        AppendKeys(json, row.keys);
        json += '}';
    }
    json += ']';
    return json;
}

// Keeps the text of web_controls alive after the call returns, until the next call replaces it.
std::string controls;

// The action table for the page: its keys, captions and tooltips.
std::string ActionsJson() {
    std::string json = "[";
    for (const pelmora::ActionRow& row : pelmora::ActionTable()) {
        if (json.size() > 1) json += ',';
        json += '{';
        AppendText(json, "name", ActionName(row.action));
        AppendText(json, "caption", std::string(row.caption));
        AppendText(json, "toolTip", pelmora::ActionToolTip(row));
        AppendNumber(json, "checkable", row.checkable ? 1 : 0);
        AppendNumber(json, "keyRepeats", row.keyRepeats ? 1 : 0);
        AppendKeys(json, row.keys);
        json += '}';
    }
    json += ']';
    return json;
}

std::string actions;

// The file chooser's accept list: every extension of the format table, as ".vdt,.svd".
std::string FileAccept() {
    // The table's extensions carry no dot, so one is put before each; commas go between entries,
    // with none at the end.
    std::string accept;
    for (const std::string_view extension : pelmora::MovieExtensions()) {
        if (!accept.empty()) accept += ',';
        accept += '.';
        accept += extension;
    }
    return accept;
}

std::string fileAccept;

// Tells whether the panel has a zoom button of this factor. The action is compared too, so that
// the zoom field of a row with another action cannot match.
bool IsPanelZoom(int factor) {
    for (const pelmora::ControlRow& row : pelmora::ControlTable()) {
        if (row.action == pelmora::ControlAction::Zoom && row.zoom == factor) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Meant to follow each handler call: the handlers return no state, and their messages and errors
// reach the page through this text.
EMSCRIPTEN_KEEPALIVE const char* web_state() {
    lastState = StateJson(Viewer());
    return lastState.c_str();
}

// Gives the viewer the time for handlers that take none, such as web_click and web_seek, whose
// plans may rebase the playback clock. web_tick brings its own time.
EMSCRIPTEN_KEEPALIVE void web_set_now(double now) { Viewer().SetNow(now); }

EMSCRIPTEN_KEEPALIVE const char* web_controls() {
    controls = ControlsJson();
    return controls.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_file_accept() {
    fileAccept = FileAccept();
    return fileAccept.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_actions() {
    actions = ActionsJson();
    return actions.c_str();
}

// Fit to the part of the page the picture is seen in, width x height.
EMSCRIPTEN_KEEPALIVE void web_fit(int width, int height) {
    // The scroll position is passed as 0, 0 because Fit reads just the width and height of the
    // box.
    WebViewer& viewer = Viewer();
    viewer.Run([&] { viewer.Fit({0, 0, width, height}); });
}

// The open, then the zoom (0 for Fit to width x height) and the Drop choice (1) that the
// browser kept from the visit before, so that the page shows the movie once, as kept.
EMSCRIPTEN_KEEPALIVE void web_open(const char* name, double size, int keptZoom, int keptDrop,
                                   int width, int height) {
    // Open, zoom and drop choice share one Run, and no state is read in between. A kept zoom of 1
    // needs no call, since SetUpMovie already starts there; a factor above 1 without a button on
    // the panel is ignored.
    WebViewer& viewer = Viewer();
    viewer.Run([&] {
        viewer.OpenMovie(name, static_cast<std::int64_t>(size));
        // A refused movie makes OpenMovie return normally with a message, so the open state has to
        // be checked before zooming or reading the movie's values.
        if (viewer.State().MovieOpen == 0) return;
        if (keptZoom == 0) {
            viewer.Fit({0, 0, width, height});
        } else if (keptZoom > 1 && IsPanelZoom(keptZoom)) {
            viewer.Zoom(keptZoom);
        }
        // SetUpMovie has just set NoDrop, so one switch is enough to leave it. CanDrop is the same
        // condition that enables the control, so a kept choice cannot bypass it.
        if (keptDrop == 1 && viewer.Info().CanDrop != 0) viewer.SwitchDropMode();
    });
}

// The handlers the page's controls and keys run, by the control's page name (PageName).
EMSCRIPTEN_KEEPALIVE void web_click(const char* control) {
    // The names are those of PageName and ActionName. "open", "save" and "slider" have no branch,
    // because web_open, web_picture and web_seek carry the arguments they need; "fit" has web_fit.
    // A name without a branch does nothing.
    WebViewer& viewer = Viewer();
    // Copied into a string so that the comparisons below compare text and not pointers.
    const std::string name = control;
    viewer.Run([&] {
        using pelmora::Step;
        if (name == "close") viewer.CloseMovie();
        else if (name == "x1") viewer.Zoom(1);
        else if (name == "x2") viewer.Zoom(2);
        else if (name == "x3") viewer.Zoom(3);
        else if (name == "x4") viewer.Zoom(4);
        else if (name == "x8") viewer.Zoom(8);
        else if (name == "redraw") viewer.ReDraw();
        else if (name == "playmode") viewer.SwitchDropMode();
        else if (name == "top") viewer.StepTo(Step::First);
        else if (name == "previous") viewer.StepTo(Step::Previous);
        else if (name == "play") viewer.Play();
        else if (name == "stop") viewer.Stop();
        else if (name == "next") viewer.StepTo(Step::Next);
        else if (name == "bottom") viewer.StepTo(Step::Last);
        else if (name == "loop") viewer.SwitchLoop();
        else if (name == "slower") viewer.ChangeSpeed(pelmora::SpeedChange::Slower);
        else if (name == "faster") viewer.ChangeSpeed(pelmora::SpeedChange::Faster);
        else if (name == "normalspeed") viewer.ChangeSpeed(pelmora::SpeedChange::Normal);
    });
}

// The position is a frame number on the slider's scale, from 0 to the sliderMaximum given in the
// state.
EMSCRIPTEN_KEEPALIVE void web_seek(int position) {
    WebViewer& viewer = Viewer();
    viewer.Run([&] { viewer.Seek(position); });
}

// Returns 1 when the tick showed a new frame. The flag starts false, so a tick that ends before
// its result is stored counts as nothing shown.
EMSCRIPTEN_KEEPALIVE int web_tick(double now) {
    WebViewer& viewer = Viewer();
    bool shown = false;
    viewer.Run([&] { shown = viewer.Tick(now); });
    return shown ? 1 : 0;
}

// The view in sight: its RGBA pixels; its place and size through web_view_box.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_present(int scrollLeft, int scrollTop, int width,
                                                     int height) {
    // The pointer leads into a buffer that the next web_present resizes and rewrites. The view can
    // be smaller than the size asked for, because Present cuts it to the canvas, so the byte count
    // must come from web_view_box.
    WebViewer& viewer = Viewer();
    viewer.Run([&] { viewer.Present({scrollLeft, scrollTop, width, height}); });
    return viewer.ViewRgba().data();
}

// 0 gives the left edge, 1 the top, 2 the width, and any other value the height. The values
// describe the view of the latest web_present.
EMSCRIPTEN_KEEPALIVE int web_view_box(int which) {
    const WebViewer& viewer = Viewer();
    switch (which) {
        case 0:
            return viewer.ViewLeft();
        case 1:
            return viewer.ViewTop();
        case 2:
            return viewer.ViewWidth();
        default:
            return viewer.ViewHeight();
    }
}

// The bytes of a saved picture: the BMP file (kind 0) or the unscaled RGBA rows for the PNG
// encoder (kind 1); their count through web_bytes_size.
namespace {
// Points at a buffer that the viewer owns, not at a copy. Both kinds of picture use the same
// buffer, so a second web_picture replaces the bytes of the first.
const std::vector<std::uint8_t>* lastBytes = nullptr;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture(int kind) {
    WebViewer& viewer = Viewer();
    // Cleared first, so that a picture that could not be made yields null and size 0 instead of
    // the bytes of the one before.
    lastBytes = nullptr;
    viewer.Run([&] { lastBytes = kind == 0 ? &viewer.SaveBmp() : &viewer.PictureRgba(); });
    return lastBytes != nullptr ? lastBytes->data() : nullptr;
}

// Describes the latest web_picture, so it is to be called after it; 0 when that call gave no
// bytes.
EMSCRIPTEN_KEEPALIVE double web_bytes_size() {
    return lastBytes != nullptr ? static_cast<double>(lastBytes->size()) : 0.0;
}

}  // extern "C"
