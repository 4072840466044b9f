#include "playback_measure.h"

#include <sys/resource.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include "app/tform1.h"
#include "platform/qt/user_services.h"
#include "playback/playback_clock.h"
#include "fixtures/movie_writer.h"

namespace pelmora::bench {

namespace {

using Steady = std::chrono::steady_clock;

// The window's clock, and the same clock read to the microsecond for the measurements.
class BenchClock final : public PlaybackClock {
public:
    std::int64_t ClockNow() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - origin_)
            .count();
    }
    double NowMs() const {
        return std::chrono::duration<double, std::milli>(Steady::now() - origin_).count();
    }

private:
    const Steady::time_point origin_ = Steady::now();
};

// Answers the open dialog with the demo movie; counts the boxes the window shows.
class BenchServices final : public UserServices {
public:
    QString movie;
    int boxes = 0;

    std::optional<QString> OpenMovieFile(QWidget*) override { return movie; }
    std::optional<QString> SaveBmpFile(QWidget*) override { return std::nullopt; }
    void ShowMessage(QWidget*, const QString&) override { ++boxes; }
    void ReportError(QWidget*, const QString&) override { ++boxes; }
};

// Notes the moment each frame's repaint has finished: the window's repaint pass (Qt's update
// request to the top-level widget, which paints every widget that changed and puts them on the
// screen) is run here, and the frame is the one the slider stands at (ShowFrame moves it last).
// A frame that leaves the picture in view as it was still changes the counter, so its repaint
// is counted too.
class PaintRecorder final : public QObject {
public:
    PaintRecorder(const BenchClock& clock, const QSlider& slider)
        : clock_(clock), slider_(slider) {}

    std::map<int, double> firstPainted;  // frame -> ms on the clock
    bool recording = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) return false;
        watched->event(event);
        if (recording) firstPainted.try_emplace(slider_.value(), clock_.NowMs());
        return true;
    }

private:
    const BenchClock& clock_;
    const QSlider& slider_;
};

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void WaitUntilExposed(QWidget& window) {
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() &&
           (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QPushButton* ZoomButton(TForm1& form, int zoom) {
    switch (zoom) {
        case 1:
            return form.X1Button;
        case 2:
            return form.X2Button;
        case 3:
            return form.X3Button;
        case 4:
            return form.X4Button;
        case 8:
            return form.X8Button;
        default:
            throw std::invalid_argument("zoom " + std::to_string(zoom) + " has no button");
    }
}

// Processor time per second, in percent of one core, of the event loop running for seconds with
// a timer of Timer1's type ticking once a frame time into a handler that only reads the clock.
double TicksAloneCpuPercent(const QTimer& like, double frameTime, BenchClock& clock,
                            double seconds) {
    QTimer ticks;
    ticks.setTimerType(like.timerType());
    ticks.setInterval(static_cast<int>(std::lround(frameTime)));
    std::int64_t lastRead = 0;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&clock, &lastRead] { lastRead = clock.ClockNow(); });
    const double processorBefore = ProcessorSeconds();
    const double startMs = clock.NowMs();
    ticks.start();
    RunEventLoopFor(static_cast<int>(seconds * 1000.0));
    ticks.stop();
    const double elapsedSeconds = (clock.NowMs() - startMs) / 1000.0;
    return 100.0 * (ProcessorSeconds() - processorBefore) / elapsedSeconds;
}

// value at quantile q (0..1) of sorted values, the nearest rank.
double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double Median(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0.0;
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

}  // namespace

PlaybackFigures MeasurePlayback(const PlaybackRun& run) {
    // A movie a second longer than the run, so that playback does not reach its end.
    const int frameCount =
        static_cast<int>(std::ceil(run.seconds * run.framesPerSecond)) + run.framesPerSecond;
    fixtures::XvdDraft draft;
    draft.width = run.width;
    draft.height = run.height;
    draft.compressMode = 1;
    draft.timeScale = run.framesPerSecond;
    draft.frameDuration = 1;
    draft.frames = fixtures::PatternFrames(run.width, run.height, frameCount);

    QTemporaryDir folder;
    if (!folder.isValid()) throw std::runtime_error("no temporary folder for the demo movie");
    const QString path = folder.filePath(QStringLiteral("playback-demo.xvd"));
    fixtures::WriteFile(QFile::encodeName(path).toStdString(), fixtures::WriteXvd(draft));
    draft.frames.clear();
    draft.frames.shrink_to_fit();

    BenchClock clock;
    BenchServices services;
    services.movie = path;
    TForm1 form(services);
    form.SetPlaybackClock(clock);
    form.show();
    WaitUntilExposed(form);
    form.OpenButton->click();
    if (form.State().MovieOpen != 1) throw std::runtime_error("the demo movie did not open");
    ZoomButton(form, run.zoom)->click();
    form.NextButton->click();  // frame 0, as after one step
    if (run.drop) form.PlayModeButton->click();

    PaintRecorder recorder(clock, *form.TrackBar1);
    form.installEventFilter(&recorder);
    RunEventLoopFor(300);  // the window settles: layout, first paints
    const double ticksAlone =
        TicksAloneCpuPercent(*form.Timer1, form.Header().info.FrameTime, clock, run.seconds);
    recorder.recording = true;
    int wakeups = 0;
    const QMetaObject::Connection countWakeups =
        QObject::connect(form.Timer1, &QTimer::timeout, [&wakeups] { ++wakeups; });

    const double processorBefore = ProcessorSeconds();
    const double startMs = clock.NowMs();
    form.PlayButton->click();
    RunEventLoopFor(static_cast<int>(run.seconds * 1000.0));
    const std::int64_t endClock = clock.ClockNow();
    const double endMs = clock.NowMs();
    const double processorAfter = ProcessorSeconds();
    const int wakeupsWhilePlaying = wakeups;
    QObject::disconnect(countWakeups);
    // The frames due by now are counted; the one that fell due a moment ago gets its chance to
    // be shown.
    RunEventLoopFor(static_cast<int>(std::ceil(2000.0 / run.framesPerSecond)));
    form.StopButton->click();
    recorder.recording = false;

    PlaybackFigures figures;
    const ViewerState& state = form.State();
    const double frameTime = form.Header().info.FrameTime;
    const std::int32_t lastFrame = form.Header().info.LastFrame;
    figures.framesDue = std::min(DueFrame(endClock - state.ClockBase, frameTime), lastFrame);
    for (const auto& [frame, paintedMs] : recorder.firstPainted) {
        if (frame < 1 || frame > figures.framesDue) continue;
        ++figures.framesShown;
        figures.latenessMs.push_back(paintedMs - (static_cast<double>(state.ClockBase) +
                                                  static_cast<double>(frame) * frameTime));
    }
    std::vector<double> sorted = figures.latenessMs;
    std::sort(sorted.begin(), sorted.end());
    figures.medianLatenessMs = Median(sorted);
    figures.p95LatenessMs = Quantile(sorted, 0.95);
    figures.maxLatenessMs = sorted.empty() ? 0.0 : sorted.back();
    figures.seconds = (endMs - startMs) / 1000.0;
    figures.cpuPercent = 100.0 * (processorAfter - processorBefore) / figures.seconds;
    figures.ticksAloneCpuPercent = ticksAlone;
    figures.timerWakeups = wakeupsWhilePlaying;
    figures.wakeupsPerFrame = figures.framesShown > 0
                                  ? static_cast<double>(wakeupsWhilePlaying) / figures.framesShown
                                  : 0.0;
    figures.errors = services.boxes;

    form.removeEventFilter(&recorder);
    form.CloseButton->click();
    return figures;
}

}  // namespace pelmora::bench
