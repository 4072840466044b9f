#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer_state.h"
#include "controls/control_table.h"
#include "movie/movie_reader.h"
#include "playback/transport.h"
#include "session/movie_session.h"
#include "view/view_surface.h"

namespace pelmora::web {

// The page's controls, in the order the window declares its own.
enum class Control : std::int32_t {
    Open,
    Close,
    X1,
    X2,
    X3,
    X4,
    X8,
    ReDraw,
    PlayMode,
    Save,
    Top,
    Previous,
    Play,
    Stop,
    Next,
    Bottom,
    Slider,
    Count
};
inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::Count);

// The page's name of a control (its buttons' data-control, the worker's requests) and the row of
// the window's control table it is made from: caption, keys, tooltip and enable sets.
std::string_view PageName(Control control);
const ControlRow& RowOf(Control control);

// The part of the picture area in view: the canvas's scroll positions and the size of the box
// it scrolls in (without its scroll bars).
struct ViewBox {
    int scrollLeft = 0;
    int scrollTop = 0;
    int width = 0;
    int height = 0;
};

// The viewer of the page: the window's handlers, its state and its enable rules over the same
// core, with the picture drawn into a surface the size of the part in view. Each handler ends
// with the page's look described by the accessors below; an error ends a handler where it
// happened, as in the window, and is left in Error() for the page to report after any
// messages.
class WebViewer {
public:
    WebViewer();
    ~WebViewer();

    // The open of a movie the user chose; the worker holds its bytes. The open's messages are
    // in Messages(), in the order the window shows them.
    void OpenMovie(const std::string& name, std::int64_t size);
    void CloseMovie();
    // A zoom button's factor; Fit, the largest whole zoom whose picture fits the box in view
    // (the page sends it again when the box changes size while Fit is chosen).
    void Zoom(std::int32_t factor);
    void Fit(const ViewBox& box);
    void SwitchLoop();
    void ChangeSpeed(SpeedChange change);
    void ReDraw();
    void Play();
    void Stop();
    void SwitchDropMode();
    void StepTo(Step step);
    void Seek(std::int32_t position);
    // One look at the clock during playback (now in the page's milliseconds); true when a new
    // frame is on show.
    bool Tick(double now);
    // The BMP file the window's Save writes for the picture on show.
    const std::vector<std::uint8_t>& SaveBmp();
    // The picture on show, unscaled, top row first, four bytes a pixel (red, green, blue, 255).
    const std::vector<std::uint8_t>& PictureRgba();

    // Draws the part of the picture area in view; the pixels are in ViewRgba() then.
    void Present(const ViewBox& box);

    // The clock of the page: every handler that re-bases the clock reads it.
    void SetNow(double now) { now_ = now; }

    // What the page shows.
    const ViewerState& State() const { return state_; }
    const MovieInfo& Info() const { return header_->info; }
    bool Enabled(Control control) const { return enabled_[static_cast<std::size_t>(control)]; }
    const std::string& PlayCaption() const { return playCaption_; }
    const std::string& DropCaption() const { return dropCaption_; }
    const std::string& Counter() const { return counter_; }
    std::int32_t ZoomFactor() const { return zoom_; }
    const std::string& MovieName() const { return movieName_; }
    std::int32_t SliderValue() const { return sliderValue_; }
    std::int32_t SliderMaximum() const { return sliderMaximum_; }
    int CanvasWidth() const { return canvasWidth_; }
    int CanvasHeight() const { return canvasHeight_; }
    // Bumped whenever the picture on show changes, so that the page redraws it.
    std::uint32_t PictureVersion() const { return pictureVersion_; }
    // True while playback looks at the clock (the window's Timer1 runs).
    bool TimerRunning() const { return timerRunning_; }
    std::string Title() const;

    // The view drawn by Present: RGBA rows, top first, at (ViewLeft, ViewTop) of the canvas.
    const std::vector<std::uint8_t>& ViewRgba() const { return viewRgba_; }
    int ViewLeft() const { return surface_.originX; }
    int ViewTop() const { return surface_.originY; }
    int ViewWidth() const { return surface_.width; }
    int ViewHeight() const { return surface_.height; }

    // The messages and the error of the last handler, taken by the page.
    std::vector<std::string> TakeMessages();
    std::string TakeError();

    // Bytes of the module's memory the open movie holds for good: the working buffers, and the
    // checkpoints at most.
    std::size_t MovieMemory() const;

    // Runs a handler; an exception ends it and leaves its text in Error().
    template <typename Handler>
    void Run(Handler&& handler);

private:
    void ApplyControlSet(ControlSet set);
    void ApplyTransportPlan(const TransportPlan& plan);
    void RebaseClock();
    void ApplyZoom(std::int32_t factor);
    // The frame time of the playback clock: the movie's, at the chosen speed.
    double ClockFrameTime() const;
    void SetUpMovie();
    void ResetToNoMovie();
    void ReleaseMovie();
    void ShowPoster();
    void ShowFrame(std::int32_t n);
    void DecodeRange(std::int32_t start, std::int32_t end);
    void SizeCanvas();
    std::string FrameText(std::int32_t n) const;

    std::unique_ptr<MovieHeader> header_;
    std::unique_ptr<MovieSession> session_;
    ViewerState state_;
    double now_ = 0.0;
    bool timerRunning_ = false;
    std::int32_t zoom_ = 1;
    bool enabled_[kControlCount] = {};
    std::string playCaption_;
    std::string dropCaption_;
    std::string counter_;
    std::string movieName_;
    std::int32_t sliderValue_ = 0;
    std::int32_t sliderMaximum_ = 0;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    std::uint32_t pictureVersion_ = 0;
    ViewSurface surface_;
    std::vector<std::uint8_t> viewRgba_;
    std::vector<std::uint8_t> saved_;
    std::vector<std::string> messages_;
    std::string error_;
};

template <typename Handler>
void WebViewer::Run(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        error_ = error.what();
    } catch (...) {
        error_ = "Unknown error";
    }
}

}  // namespace pelmora::web
