// pelmora-playback-bench: plays a 320 x 240 compressed demo movie in the real viewer window on
// the real clock, at 30 and 60 frames per second, and a 640 x 480 one at 60, zoom 2, and a
// 3840 x 2160 one at 30, zoom 1, in "No Drop" and in "Drop", and prints frames shown against frames
// due, the lateness of the frames shown, the playback timer's wakeups per frame shown ("wakes/fr"),
// and the processor time used: in all ("CPU %"), with a timer ticking once a frame time alone in
// the same window just before ("ticks %"), and their difference ("frames %"), what fetching and
// showing the frames adds to the wakeups. Runs on Qt's offscreen platform unless another is asked
// for (-platform xcb).
//
//   pelmora-playback-bench [seconds per run, default 3] [only this size and rate, e.g. 320x240@60]

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/application_setup.h"
#include "playback_measure.h"

namespace {

using pelmora::bench::PlaybackFigures;
using pelmora::bench::PlaybackRun;

// The targets: in "No Drop" every frame shown; median lateness at most a quarter of a frame
// time plus 1 ms; at most 1.05 timer wakeups per frame shown; at most 1.5% of one core for
// 320 x 240 (3% for 640 x 480) at 60 frames per second, 10% otherwise. At 4K, where the
// processor time is the decoding's, no processor target, but no frame later than one frame
// time beyond the median (keeping checkpoints must not hold a frame up).
QString Verdict(const PlaybackRun& run, const PlaybackFigures& figures) {
    QStringList missed;
    if (!run.drop && figures.framesShown != figures.framesDue) missed << "frames";
    if (figures.medianLatenessMs > 1000.0 / run.framesPerSecond / 4.0 + 1.0) missed << "lateness";
    if (figures.wakeupsPerFrame > 1.05) missed << "wakeups";
    const double frameMs = 1000.0 / run.framesPerSecond;
    if (run.width >= 3840) {
        if (figures.maxLatenessMs > figures.medianLatenessMs + frameMs) missed << "burst";
    } else {
        const double cpuLimit = run.framesPerSecond < 60 ? 10.0 : run.width >= 640 ? 3.0 : 1.5;
        if (figures.cpuPercent > cpuLimit) missed << "CPU";
    }
    if (figures.errors != 0) missed << "errors";
    return missed.isEmpty() ? QStringLiteral("met") : "MISSED: " + missed.join(", ");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "");
    pelmora::PrepareApplication();
    QApplication application(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const double seconds = arguments.size() > 1 ? arguments.at(1).toDouble() : 3.0;
    if (!(seconds > 0.0 && seconds <= 600.0)) {
        std::fprintf(stderr,
                     "usage: pelmora-playback-bench [seconds per run, 0 to 600] [WxH@fps]\n");
        return 2;
    }
    // One row's movie and rate alone, for profiling it.
    const QString only = arguments.size() > 2 ? arguments.at(2) : QString();

    std::printf("compressed movies, zoom 2 (4K: zoom 1), %.1f s per run, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-9s %-4s %-8s %5s %6s %10s %8s %8s %8s %7s %7s %8s  %s\n", "size", "fps", "mode",
                "due", "shown", "median ms", "p95 ms", "max ms", "wakes/fr", "CPU %", "ticks %",
                "frames %", "targets");
    struct Movie {
        int width;
        int height;
        std::vector<int> rates;
        int zoom;
    };
    const Movie movies[] = {{320, 240, {30, 60}, 2}, {640, 480, {60}, 2}, {3840, 2160, {30}, 1}};
    try {
        for (const Movie& movie : movies) {
            for (const int fps : movie.rates) {
                const QString size = QString("%1x%2").arg(movie.width).arg(movie.height);
                if (!only.isEmpty() && only != size + '@' + QString::number(fps)) continue;
                for (const bool drop : {false, true}) {
                    PlaybackRun run;
                    run.framesPerSecond = fps;
                    run.drop = drop;
                    run.seconds = seconds;
                    run.width = movie.width;
                    run.height = movie.height;
                    run.zoom = movie.zoom;
                    const PlaybackFigures figures = pelmora::bench::MeasurePlayback(run);
                    std::printf(
                        "%-9s %-4d %-8s %5d %6d %10.2f %8.2f %8.2f %8.3f %7.2f %7.2f %8.2f  %s\n",
                        qPrintable(size), fps, drop ? "Drop" : "No Drop", figures.framesDue,
                        figures.framesShown, figures.medianLatenessMs, figures.p95LatenessMs,
                        figures.maxLatenessMs, figures.wakeupsPerFrame, figures.cpuPercent,
                        figures.ticksAloneCpuPercent,
                        figures.cpuPercent - figures.ticksAloneCpuPercent,
                        qPrintable(Verdict(run, figures)));
                    std::fflush(stdout);
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
