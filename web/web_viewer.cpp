/*
 * Runs the movie viewer behind the page: it opens a chosen movie into a session, keeps the
 * playback and control state, and turns the visible part of the picture into RGBA pixels. Showing
 * a poster or frame makes the session fill its image buffer and raises pictureVersion_; Present
 * later scales from that buffer. Transport handlers get a plan from a Plan function, and
 * ApplyTransportPlan carries it out in a fixed order. header_ exists from construction, but
 * session_ just while a movie is held, so the methods that read pictures need an open movie.
 * Playback moves when the caller passes the time to Tick.
 */
#include "web/web_viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

#include "decode/guard_bands.h"
#include "export/bmp_writer.h"
#include "playback/playback_clock.h"
#include "view/present_geometry.h"
#include "web/blob_file.h"

namespace pelmora::web {

namespace {

// The space at the end is needed: Title appends the movie's name directly, then " * " and the zoom
// factor.
const std::string kWindowTitle = "Pelmora Ver.0.03 ";

// The picture area's colour where no picture is drawn.
constexpr std::uint32_t kBackground = 0xFFF0F0F0u;

// The module's memory is 32-bit: a movie whose working buffers do not fit what is left of it is
// refused rather than opened half way. The working buffers take about 12 bytes a pixel (three
// 16-bit frames, the codes, the 24-bit picture), the checkpoints up to their budget.
constexpr std::int64_t kLargestFramePixels = 100'000'000;

// Each page control with the name of its row in the control table, in the order of Control.
struct PageControl {
    // The name in the state's JSON and in web_click.
    std::string_view pageName;
    // Must equal the name of a row in ControlTable; RowOf throws when none matches.
    std::string_view rowName;
};
constexpr PageControl kPageControls[] = {
    {"open", "OpenButton"},     {"close", "CloseButton"},   {"x1", "X1Button"},
    {"x2", "X2Button"},         {"x3", "X3Button"},         {"x4", "X4Button"},
    {"x8", "X8Button"},         {"redraw", "ReDrawButton"}, {"playmode", "PlayModeButton"},
    {"save", "SaveButton"},     {"top", "TopButton"},       {"previous", "PreviousButton"},
    {"play", "PlayButton"},     {"stop", "StopButton"},     {"next", "NextButton"},
    {"bottom", "BottomButton"}, {"slider", "TrackBar1"},
};
// Checks the count alone. Two entries in swapped places would still compile and give each control
// the other's name and row, so the order has to be kept by hand.
static_assert(std::size(kPageControls) == kControlCount);

// Serves two cases: SetUpMovie finding a frame above the limit, and OpenMovie running out of
// memory during the open.
[[noreturn]] void RefuseFrameSize(const MovieInfo& info) {
    throw std::runtime_error("A frame of " + std::to_string(info.FrameWidth) + " x " +
                             std::to_string(info.FrameHeight) +
                             " pixels is too large for the browser: the page opens frames of "
                             "at most " +
                             std::to_string(kLargestFramePixels) + " pixels");
}

// A canvas extent for a size in screen pixels, as the window sizes its picture area.
int CanvasExtent(double pixels) {
    constexpr double kLargest = 32767.0;  // beyond what a browser gives a canvas
    // Both tests are negated because a comparison with NaN is false: NaN ends here with 32767 and
    // does not reach the rounding and its conversion to int.
    if (!(pixels < kLargest)) return static_cast<int>(kLargest);
    if (!(pixels > 0.0)) return 0;
    return RoundHalfEven(pixels);
}

// 0xFFRRGGBB as it lies in memory (blue first) to the canvas's red, green, blue, alpha.
inline std::uint32_t SurfaceToRgba(std::uint32_t pixel) {
    // For example 0xFF112233 becomes 0xFF332211: alpha and green stay, red and blue change places.
    // In little-endian memory that is 11 22 33 FF, the canvas's order.
    return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
}

}  // namespace

std::string_view PageName(Control control) {
    return kPageControls[static_cast<std::size_t>(control)].pageName;
}

// The first call finds every control's row by name and keeps the pointers; later calls are array
// lookups. The rows of ControlTable must therefore stay where they are. A name without a row
// throws at that first call, whichever control was asked for.
const ControlRow& RowOf(Control control) {
    static const auto rows = [] {
        std::array<const ControlRow*, kControlCount> found{};
        for (std::size_t i = 0; i < kControlCount; ++i) {
            for (const ControlRow& row : ControlTable()) {
                if (row.name == kPageControls[i].rowName) found[i] = &row;
            }
            if (found[i] == nullptr) throw std::logic_error("no control table row for a control");
        }
        return found;
    }();
    return *rows[static_cast<std::size_t>(control)];
}

WebViewer::WebViewer() : header_(std::make_unique<MovieHeader>()) {
    playCaption_ = std::string(kStoppedCaption);
    dropCaption_ = std::string(kNoDropCaption);
    counter_ = kNoFrameCaption;
    // The canvas size before a movie is opened; SizeCanvas replaces it from then on, also after a
    // close.
    canvasWidth_ = 508;
    canvasHeight_ = 376;
    ApplyControlSet(ControlSet::NoMovie);
}

WebViewer::~WebViewer() = default;

// The set selects one column of each row's enable rules. The conditional rules read header_, so
// CanDrop and CanSeek must hold their new values before the call.
void WebViewer::ApplyControlSet(ControlSet set) {
    const MovieInfo& info = header_->info;
    const auto column = static_cast<std::size_t>(set);
    for (std::size_t i = 0; i < kControlCount; ++i) {
        bool& enabled = enabled_[i];
        switch (RowOf(static_cast<Control>(i)).enable[column]) {
            case Enable::Off:
                enabled = false;
                break;
            case Enable::On:
                enabled = true;
                break;
            case Enable::IfCanDrop:
                enabled = info.CanDrop != 0;
                break;
            case Enable::IfCanSeek:
                enabled = info.CanSeek != 0;
                break;
            // Keeps the flag from the set applied before, so the outcome can depend on the order
            // in which sets were applied.
            case Enable::Unchanged:
                break;
        }
    }
}

// ---- Opening and closing ----

void WebViewer::OpenMovie(const std::string& name, std::int64_t size) {
    movieName_ = name;
    // Collects the texts the session reports while opening, and the refusal below; they wait in
    // messages_ until TakeMessages hands them out.
    const MessageFn show = [this](const std::string& text) { messages_.push_back(text); };
    try {
        OpenResult opened =
            MovieSession::Open(std::make_unique<BlobFile>(name, size), *header_, show);
        // A refusal is a message and not an exception: the method returns before session_ is
        // assigned or SetUpMovie runs.
        if (!opened) {
            show(opened.refusal().message);
            return;
        }
        session_ = opened.TakeSession();
    } catch (const std::bad_alloc&) {
        RefuseFrameSize(header_->info);
    }
    if (!session_) return;
    try {
        SetUpMovie();
    } catch (...) {
        // Nothing of a movie that could not be shown is kept.
        session_.reset();
        // Works without a session, since it touches just the header and the state. The rethrow
        // then passes the original error on to the caller.
        ResetToNoMovie();
        throw;
    }
}

// Brings a freshly opened movie to its first look: zoom 1, stopped, poster shown. It may throw
// part way through; OpenMovie then drops the session and resets what was set here.
void WebViewer::SetUpMovie() {
    const MovieInfo& info = header_->info;
    // Multiplied in 64 bits, since 50000 x 50000 is 2,500,000,000 and passes the 32-bit range. A
    // frame of exactly 100,000,000 pixels, such as 10000 x 10000, is still accepted.
    if (static_cast<std::int64_t>(info.FrameWidth) * info.FrameHeight > kLargestFramePixels) {
        RefuseFrameSize(info);
    }
    // The pixel aspect stretches the width alone: 200 x 150 with aspect 1.25 gives a canvas of 250
    // x 150. Both scales must be set before SizeCanvas reads them.
    state_.ScaleX = 1.0 * info.PixelAspect;
    state_.ScaleY = 1;
    zoom_ = 1;
    state_.ZoomToFit = false;
    SizeCanvas();
    // No frame is shown yet. Being below 0, it lets Tick treat frame 0 as new, as Tick shows a
    // frame when its number is above the current one.
    state_.CurrentFrame = -1;
    state_.ClockBase = 0;
    state_.Elapsed = 0;
    // LastFrame is the index of the last frame, so a negative value means that there is no frame
    // and the slider would have no valid range.
    if (info.LastFrame < 0) {
        throw std::range_error("TrackBar1: maximum " + std::to_string(info.LastFrame) +
                               " is below the minimum 0");
    }
    sliderMaximum_ = info.LastFrame;
    sliderValue_ = 0;
    counter_ = kNoFrameCaption;
    dropCaption_ = std::string(kNoDropCaption);
    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.DropMode = DropPolicy::NoDrop;
    state_.MovieOpen = 1;
    ShowPoster();
    // Comes last, so that the playing controls are not enabled for a movie whose poster could not
    // be read.
    ApplyControlSet(ControlSet::Stopped);
}

// Needs an open session, which it uses unchecked. The file is closed first because the session
// that gives access to it is gone after the reset.
void WebViewer::ReleaseMovie() {
    session_->file().close();
    session_.reset();
}

void WebViewer::ResetToNoMovie() {
    MovieInfo& info = header_->info;
    state_.CurrentFrame = -1;
    info.PixelAspect = 1.0;
    state_.ScaleX = 1.0 * info.PixelAspect;
    state_.ScaleY = 1;
    state_.ZoomToFit = false;
    // FrameWidth and FrameHeight still describe the movie just closed.
    SizeCanvas();
    sliderValue_ = 0;
    counter_ = kNoFrameCaption;
    dropCaption_ = std::string(kNoDropCaption);
    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.DropMode = DropPolicy::NoDrop;
    // Cleared before ApplyControlSet, whose IfCanDrop rule would otherwise still see the closed
    // movie's value.
    info.CanDrop = 0;
    state_.MovieOpen = 0;
    // The picture has changed too: with no movie open, Present fills the view with the background.
    ++pictureVersion_;
    ApplyControlSet(ControlSet::NoMovie);
}

void WebViewer::CloseMovie() {
    ReleaseMovie();
    ResetToNoMovie();
}

// ---- Pictures ----

std::string WebViewer::FrameText(std::int32_t n) const {
    // Frame numbers count from 0, so the first frame of a movie with 30 frames reads "0/29".
    return std::to_string(n) + "/" + std::to_string(header_->info.LastFrame);
}

// Busy is raised while the session works, and Tick does nothing as long as it is set. CurrentFrame
// and the slider stay as they are; callers set them.
void WebViewer::ShowPoster() {
    state_.Busy = 1;
    session_->ReadPoster();
    ++pictureVersion_;
    counter_ = "Poster";
    state_.Busy = 0;
}

// Leaves CurrentFrame to the caller, which sets it to n beforehand; the slider and counter follow
// here.
void WebViewer::ShowFrame(std::int32_t n) {
    state_.Busy = 1;
    session_->source().ReadFrame(n);
    ++pictureVersion_;
    counter_ = FrameText(n);
    sliderValue_ = n;
    state_.Busy = 0;
}

// Decodes start to end, both included, without showing them: the picture version, counter and
// slider do not change. Tick uses it for frames that have to be decoded before the one it shows.
void WebViewer::DecodeRange(std::int32_t start, std::int32_t end) {
    state_.Busy = 1;
    session_->source().DecodeRange(start, end);
    state_.Busy = 0;
}

void WebViewer::SizeCanvas() {
    const MovieInfo& info = header_->info;
    canvasWidth_ = CanvasExtent(static_cast<double>(info.FrameWidth) * state_.ScaleX);
    canvasHeight_ =
        CanvasExtent(static_cast<double>(info.FrameHeight) * static_cast<double>(state_.ScaleY));
}

std::string WebViewer::Title() const {
    if (state_.MovieOpen == 0) return kWindowTitle;
    return kWindowTitle + movieName_ + " * " + std::to_string(zoom_);
}

// Ends fitting, since the user chose a factor. Fit sets the flag instead, and both share
// ApplyZoom, which leaves it alone.
void WebViewer::Zoom(std::int32_t factor) {
    state_.ZoomToFit = false;
    ApplyZoom(factor);
}

void WebViewer::Fit(const ViewBox& box) {
    const MovieInfo& info = header_->info;
    state_.ZoomToFit = true;
    ApplyZoom(
        FittingZoom(info.FrameWidth, info.FrameHeight, info.PixelAspect, box.width, box.height));
}

void WebViewer::SwitchLoop() { state_.Loop = !state_.Loop; }

void WebViewer::ChangeSpeed(SpeedChange change) {
    ApplyTransportPlan(PlanSpeedChange(change, state_.Speed));
}

// Decodes nothing: it changes the scales and the canvas size, and the raised version tells that
// the same image has to be presented again.
void WebViewer::ApplyZoom(std::int32_t factor) {
    zoom_ = factor;
    state_.ScaleX = factor * header_->info.PixelAspect;
    state_.ScaleY = factor;
    SizeCanvas();
    ++pictureVersion_;
}

void WebViewer::ReDraw() { ++pictureVersion_; }

void WebViewer::Present(const ViewBox& box) {
    // Cuts the box to the canvas. With a canvas 640 wide, scrollLeft 600 and width 200 give left
    // 600 and width 40. As left is at most canvasWidth_, the upper bound for the width cannot fall
    // below 0, which std::clamp requires.
    const int left = std::clamp(box.scrollLeft, 0, canvasWidth_);
    const int top = std::clamp(box.scrollTop, 0, canvasHeight_);
    const int width = std::clamp(box.width, 0, canvasWidth_ - left);
    const int height = std::clamp(box.height, 0, canvasHeight_ - top);
    surface_.Resize(width, height);
    surface_.originX = left;
    surface_.originY = top;
    if (state_.MovieOpen == 0) {
        surface_.Fill(kBackground);
    } else {
        PresentInputs inputs;
        inputs.ScaleX = state_.ScaleX;
        inputs.ScaleY = state_.ScaleY;
        inputs.paintBoxWidth = canvasWidth_;
        inputs.paintBoxHeight = canvasHeight_;
        // The window's scroll box counts a 2-pixel border on each side; the page's has none.
        inputs.scrollBoxWidth = box.width + 4;
        inputs.scrollBoxHeight = box.height + 4;
        inputs.horzPos = box.scrollLeft;
        inputs.vertPos = box.scrollTop;
        const PresentPlan plan = PlanPresentFrame(inputs);
        DibPicture dib;
        dib.bits = session_->buffers().ImageBuffer();
        dib.width = header_->info.FrameWidth;
        dib.height = header_->info.FrameHeight;
        dib.rowBytes = header_->geometry.RowBytes;
        // The background is filled just when the picture leaves part of the view uncovered;
        // otherwise DrawPlan covers every pixel and the fill would be wasted work.
        if (!PlanCoversView(plan, dib.width, dib.height, left, top, width, height)) {
            surface_.Fill(kBackground);
        }
        DrawPlan(surface_, plan, dib);
    }
    viewRgba_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    auto* out = reinterpret_cast<std::uint32_t*>(viewRgba_.data());
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = surface_.Row(y);
        for (int x = 0; x < width; ++x) *out++ = SurfaceToRgba(row[x]);
    }
}

// Saves the picture at its own size, whatever the zoom. The image buffer goes into the file as it
// is, headers in front. Needs an open movie.
const std::vector<std::uint8_t>& WebViewer::SaveBmp() {
    const MovieInfo& info = header_->info;
    const std::int32_t imageBytes = header_->geometry.ImageBytes;
    MemoryFile picture({}, movieName_);
    WriteBmpFile(picture, MakeBmpFileHeader(imageBytes),
                 MakeBmpInfoHeader(info.FrameWidth, info.FrameHeight),
                 session_->buffers().ImageBuffer(), imageBytes);
    // Copied into the member because the memory file ends with this call. PictureRgba reuses the
    // same member, so the returned reference shows the latest of the two.
    saved_ = picture.bytes();
    return saved_;
}

const std::vector<std::uint8_t>& WebViewer::PictureRgba() {
    const MovieInfo& info = header_->info;
    const auto width = static_cast<std::size_t>(info.FrameWidth);
    const auto height = static_cast<std::size_t>(info.FrameHeight);
    const auto rowBytes = static_cast<std::size_t>(header_->geometry.RowBytes);
    const std::uint8_t* image = session_->buffers().ImageBuffer();
    saved_.resize(width * height * 4);
    std::uint8_t* out = saved_.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image + (height - 1 - y) * rowBytes;  // bottom-up rows
        for (std::size_t x = 0; x < width; ++x, out += 4) {
            // The buffer holds blue, green, red, and the output wants red, green, blue. Rows are
            // found through rowBytes and not 3 * width, so any padding at a row's end is skipped.
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
            out[3] = 255;
        }
    }
    return saved_;
}

// ---- Playback, stepping and seeking ----

double WebViewer::ClockFrameTime() const {
    return PlaybackFrameTime(header_->info.FrameTime, state_.Speed);
}

// Reads CurrentFrame and, through ClockFrameTime, the speed, so both must have their new values
// first. The time is floored as in Tick, so that the two work on the same whole numbers.
void WebViewer::RebaseClock() {
    state_.ClockBase = RebasedClockBase(static_cast<std::int64_t>(std::floor(now_)),
                                        state_.CurrentFrame, ClockFrameTime());
}

// Carries out a plan; fields without a value leave the state as it is. The timer stops before
// anything else and starts after the fetch, so a frame that fails to read does not leave playback
// newly started.
void WebViewer::ApplyTransportPlan(const TransportPlan& plan) {
    if (plan.timer == TimerChange::Stop) timerRunning_ = false;
    if (plan.controls) ApplyControlSet(*plan.controls);
    if (plan.playCaption) playCaption_ = std::string(*plan.playCaption);
    if (plan.dropCaption) dropCaption_ = std::string(*plan.dropCaption);
    if (plan.playState) state_.PlayState = *plan.playState;
    if (plan.dropMode) state_.DropMode = *plan.dropMode;
    if (plan.speed) state_.Speed = *plan.speed;
    if (plan.currentFrame) state_.CurrentFrame = *plan.currentFrame;
    // Follows the speed and the current frame on purpose: rebased earlier, the clock would fit the
    // old values and playback would jump at the next tick.
    if (plan.rebaseClock) RebaseClock();
    switch (plan.fetch) {
        case FrameFetch::None:
            break;
        case FrameFetch::Poster:
            ShowPoster();
            break;
        case FrameFetch::CurrentFrame:
            ShowFrame(state_.CurrentFrame);
            break;
    }
    // A timer of interval 0 never runs in the window; playback then never moves.
    if (plan.timer == TimerChange::Start && TimerIntervalFor(header_->info.FrameTime) > 0) {
        timerRunning_ = true;
    }
}

void WebViewer::Play() { ApplyTransportPlan(PlanPlayButton(state_.PlayState)); }

void WebViewer::Stop() { ApplyTransportPlan(PlanStop()); }

void WebViewer::SwitchDropMode() { ApplyTransportPlan(PlanDropModeSwitch(state_.DropMode)); }

void WebViewer::StepTo(Step step) {
    ApplyTransportPlan(PlanStep(step, state_.CurrentFrame, header_->info.LastFrame));
}

void WebViewer::Seek(std::int32_t position) {
    ApplyTransportPlan(PlanSeek(position, state_.CurrentFrame));
}

// One timer step: works out which frame is due, decodes what must come before it and shows it.
// Returns true when a new frame was shown.
bool WebViewer::Tick(double now) {
    if (!timerRunning_ || state_.Busy != 0) return false;
    now_ = now;
    const MovieInfo& info = header_->info;
    const double frameTime = ClockFrameTime();
    state_.Elapsed = static_cast<std::int64_t>(std::floor(now_)) - state_.ClockBase;
    const std::int32_t due = DueFrame(state_.Elapsed, frameTime);
    // Ticks can come faster than frames: with frame 12 on show and 12 still due, there is nothing
    // to decode or draw.
    if (due <= state_.CurrentFrame) return false;
    const TickPlan plan = PlanTick(state_.CurrentFrame, due, info.LastFrame, state_.DropMode,
                                   info.CompressMode, state_.Loop);
    // A first number above the last stands for an empty range, when no frame has to be decoded
    // beforehand.
    if (plan.decodeFirst <= plan.decodeLast) DecodeRange(plan.decodeFirst, plan.decodeLast);
    if (plan.laps > 0) {
        // After a wrap the clock base moves by the finished laps, so that later elapsed times
        // count within the new lap. LastFrame + 1 is the number of frames in a lap, 30 when the
        // last is 29.
        state_.ClockBase =
            LoopedClockBase(state_.ClockBase, plan.laps, info.LastFrame + 1, frameTime);
    }
    state_.CurrentFrame = plan.show;
    ShowFrame(state_.CurrentFrame);
    if (plan.reachesEnd) ApplyTransportPlan(PlanStop());
    return true;
}

// ---- What the page takes ----

std::vector<std::string> WebViewer::TakeMessages() { return std::exchange(messages_, {}); }

// Leaves an empty string behind, so the same error is not handed out twice.
std::string WebViewer::TakeError() { return std::exchange(error_, {}); }

// Worked out from the movie's geometry, not measured, and 0 without a session. The checkpoints
// count with their full budget, however many are stored so far.
std::size_t WebViewer::MovieMemory() const {
    if (!session_) return 0;
    const RowGeometry& geometry = header_->geometry;
    const std::int32_t width = header_->info.FrameWidth;
    const auto frame16 = static_cast<std::size_t>(geometry.Frame16Bytes);
    // A 16-bit frame with the guard bands before and after it; the sum below counts two such
    // buffers, besides the frame-sized ones without bands.
    const std::size_t guarded = GuardBytesBefore(width) + frame16 + GuardBytesAfter(width);
    return static_cast<std::size_t>(geometry.InfoBytes) + frame16 + (frame16 + 4) + 2 * guarded +
           static_cast<std::size_t>(geometry.Frame32Bytes) +
           CheckpointStore::BudgetFor(frame16, header_->info.LastFrame + 1);
}

}  // namespace pelmora::web
