// BM_Playback/<fps>: the processor time per second of playing a 320 x 240 compressed demo movie
// at zoom 2 in the real window (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise),
// on the real timer and clock. The run itself is MeasurePlayback (bench/playback/); ratio is
// processor seconds per second of playback, the whole process's (user and system), that is the
// share of one core. Registered last: it needs a QApplication, which this creates.

#include "benchmarks.h"

#if PELMORA_BENCH_PLAYBACK

#include <QApplication>
#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/application_setup.h"
#include "bench_support.h"
#include "playback_measure.h"

namespace pelmora::bench {

namespace {

// Seconds of playback per repetition; PELMORA_BENCH_PLAYBACK_SECONDS overrides it.
double PlaybackSeconds() {
    const QByteArray value = qgetenv("PELMORA_BENCH_PLAYBACK_SECONDS");
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    return ok && seconds > 0.5 ? seconds : 3.0;
}

// Made by the first BM_Playback run, destroyed by EndPlaybackBenchmarks while Qt is still whole.
std::unique_ptr<QApplication> application;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "pelmora-bench";
    static char* argv[] = {name, nullptr};
    if (application) return;
    // As the viewer's tests run the window: offscreen, no desktop theme, Qt's own dialogs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "");
    pelmora::PrepareApplication();
    application = std::make_unique<QApplication>(argc, argv);
}

void Playback(benchmark::State& state, int framesPerSecond) {
    EnsureApplication();
    PlaybackRun run;
    run.framesPerSecond = framesPerSecond;
    run.zoom = 2;
    run.seconds = PlaybackSeconds();
    PlaybackFigures figures;
    for (auto _ : state) {
        figures = MeasurePlayback(run);
    }
    state.counters["ratio"] = figures.cpuPercent / 100.0;
    state.counters["cpu_percent"] = figures.cpuPercent;
    // The playback timer ticking alone in the same window, measured just before: the floor
    // that the fixed interval sets on this machine.
    state.counters["ticks_alone_percent"] = figures.ticksAloneCpuPercent;
    state.counters["frames_due"] = figures.framesDue;
    state.counters["frames_shown"] = figures.framesShown;
    state.counters["median_lateness_ms"] = figures.medianLatenessMs;
    if (figures.errors != 0) state.SkipWithError("the window reported an error");
}

}  // namespace

void EndPlaybackBenchmarks() { application.reset(); }

void RegisterPlaybackBenchmarks() {
    for (const int framesPerSecond : {30, 60}) {
        benchmark::RegisterBenchmark(
            ("BM_Playback/" + std::to_string(framesPerSecond)).c_str(),
            [framesPerSecond](benchmark::State& state) { Playback(state, framesPerSecond); })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace pelmora::bench

#else

namespace pelmora::bench {

void RegisterPlaybackBenchmarks() {}  // a build without the window
void EndPlaybackBenchmarks() {}

}  // namespace pelmora::bench

#endif
