#pragma once

namespace pelmora::bench {

// Each registers its benchmarks; main calls them in this order, so the baselines' own
// benchmarks come first and BM_Playback last.
void RegisterKernelBenchmarks();
void RegisterPipelineBenchmarks();
void RegisterSeekBenchmarks();      // moves through a long compressed movie
void RegisterEncodeBenchmarks();    // the compressed-frame encoder against decoding its frames
void RegisterPathBenchmarks();      // each instruction-set path of the kernels that have several
void RegisterPlaybackBenchmarks();  // does nothing in a build without the window
// Destroys the QApplication that BM_Playback made, if it ran. main calls it before returning:
// a QApplication left to the static destructors outlives Qt's own statics and crashes there.
void EndPlaybackBenchmarks();

}  // namespace pelmora::bench
