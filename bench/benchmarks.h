#pragma once

namespace pelmora::bench {

// Each registers its benchmarks; main calls them in this order, so the baselines' own
// benchmarks come first and BM_Playback last.
void RegisterKernelBenchmarks();
void RegisterPipelineBenchmarks();
void RegisterPathBenchmarks();      // each instruction-set path of the kernels that have several
void RegisterPlaybackBenchmarks();  // does nothing in a build without the window

}  // namespace pelmora::bench
