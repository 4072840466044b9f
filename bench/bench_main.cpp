// pelmora-bench: the frame path's speed, each benchmark against a baseline measured in the
// same run (see bench_support.h). Run with --benchmark_repetitions=N and read the medians.

#include <benchmark/benchmark.h>

#include "benchmarks.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pelmora::bench::RegisterKernelBenchmarks();
    pelmora::bench::RegisterPipelineBenchmarks();
    pelmora::bench::RegisterSeekBenchmarks();
    pelmora::bench::RegisterEncodeBenchmarks();
    pelmora::bench::RegisterPathBenchmarks();
    pelmora::bench::RegisterPlaybackBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    pelmora::bench::EndPlaybackBenchmarks();
    benchmark::Shutdown();
    return 0;
}
