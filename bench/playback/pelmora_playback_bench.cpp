// pelmora-playback-bench: plays a 320 x 240 compressed demo movie in the real viewer window on
// the real clock, at 30 and 60 frames per second, zoom 2, in "No Drop" and in "Drop", and
// prints frames shown against frames due, the lateness of the frames shown and the processor
// time used. Runs on Qt's offscreen platform unless another is asked for (-platform xcb).
//
//   pelmora-playback-bench [seconds per run, default 3]

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/application_setup.h"
#include "playback_measure.h"

namespace {

using pelmora::bench::PlaybackFigures;
using pelmora::bench::PlaybackRun;

// The targets: in "No Drop" every frame shown; median lateness at most a quarter of a frame
// time plus 1 ms; at most 10% of one core.
QString Verdict(const PlaybackRun& run, const PlaybackFigures& figures) {
    QStringList missed;
    if (!run.drop && figures.framesShown != figures.framesDue) missed << "frames";
    if (figures.medianLatenessMs > 1000.0 / run.framesPerSecond / 4.0 + 1.0) missed << "lateness";
    if (figures.cpuPercent > 10.0) missed << "CPU";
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
        std::fprintf(stderr, "usage: pelmora-playback-bench [seconds per run, 0 to 600]\n");
        return 2;
    }

    std::printf("320 x 240 compressed movie, zoom 2, %.1f s per run, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-4s %-8s %5s %6s %10s %8s %8s %7s  %s\n", "fps", "mode", "due", "shown",
                "median ms", "p95 ms", "max ms", "CPU %", "targets");
    try {
        for (const int fps : {30, 60}) {
            for (const bool drop : {false, true}) {
                PlaybackRun run;
                run.framesPerSecond = fps;
                run.drop = drop;
                run.seconds = seconds;
                const PlaybackFigures figures = pelmora::bench::MeasurePlayback(run);
                std::printf("%-4d %-8s %5d %6d %10.2f %8.2f %8.2f %7.2f  %s\n", fps,
                            drop ? "Drop" : "No Drop", figures.framesDue, figures.framesShown,
                            figures.medianLatenessMs, figures.p95LatenessMs, figures.maxLatenessMs,
                            figures.cpuPercent, qPrintable(Verdict(run, figures)));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
