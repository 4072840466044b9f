# pelmora-playback-bench: a demo movie played in the real viewer window on the real clock, with
# frames shown against frames due, lateness and processor time (bench/playback/). The
# measurement itself, MeasurePlayback, is the library pelmora_playback_measure, for any
# benchmark program that wants to report it.
if(PELMORA_BUILD_BENCH AND TARGET pelmora_gui)
  add_library(pelmora_playback_measure STATIC bench/playback/playback_measure.cpp
    bench/playback/playback_measure.h)
  target_include_directories(pelmora_playback_measure PUBLIC bench/playback)
  target_link_libraries(pelmora_playback_measure PUBLIC pelmora_gui pelmora_fixtures)
  add_executable(pelmora-playback-bench bench/playback/pelmora_playback_bench.cpp)
  target_link_libraries(pelmora-playback-bench PRIVATE pelmora_playback_measure)
endif()
