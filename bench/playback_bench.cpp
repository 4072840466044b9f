// BM_Playback: playing a compressed movie in the real window. Written once the window can play.

#include "benchmarks.h"

namespace pelmora::bench {

void RegisterPlaybackBenchmarks() {}

}  // namespace pelmora::bench
