# pelmora-bench: Google Benchmark program for the frame path (bench/*.cpp). Run it with
# scripts/bench.sh or ./build/pelmora-bench --benchmark_repetitions=5.
if(PELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB PELMORA_BENCH_SOURCES CONFIGURE_DEPENDS bench/*.cpp)
  add_executable(pelmora-bench ${PELMORA_BENCH_SOURCES})
  target_link_libraries(pelmora-bench PRIVATE pelmora_fixtures benchmark::benchmark)
  if(TARGET pelmora_gui)
    # BM_Playback drives the real window on Qt's offscreen platform.
    target_link_libraries(pelmora-bench PRIVATE pelmora_gui Qt6::Widgets)
    target_compile_definitions(pelmora-bench PRIVATE PELMORA_BENCH_PLAYBACK=1)
  endif()
endif()
