# pelmora-bench: Google Benchmark program for the frame path (bench/*.cpp), each benchmark
# against a baseline measured in the same run. Run it with scripts/bench.sh, or
# ./build/pelmora-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
if(PELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB PELMORA_BENCH_SOURCES CONFIGURE_DEPENDS bench/*.cpp)
  add_executable(pelmora-bench ${PELMORA_BENCH_SOURCES})
  target_link_libraries(pelmora-bench PRIVATE pelmora_fixtures benchmark::benchmark)

  # BM_Playback plays a movie in the real window through pelmora_playback_measure
  # (cmake/PlaybackBench.cmake, included after this file): linked once the whole project is
  # read, when it is known whether that library exists.
  function(pelmora_bench_link_playback)
    if(TARGET pelmora_playback_measure)
      target_link_libraries(pelmora-bench PRIVATE pelmora_playback_measure Qt6::Widgets)
      target_compile_definitions(pelmora-bench PRIVATE PELMORA_BENCH_PLAYBACK=1)
      if(PELMORA_BUILD_TESTS)
        # The program ends with status 0 after BM_Playback, whose window needs Qt torn down in
        # order; one short run of it, its figures not looked at.
        add_test(NAME bench.exits_cleanly_after_playback
          COMMAND pelmora-bench --benchmark_filter=BM_Playback/30 --benchmark_min_time=0.01)
        set_tests_properties(bench.exits_cleanly_after_playback PROPERTIES ENVIRONMENT
          "QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=;PELMORA_BENCH_PLAYBACK_SECONDS=0.6")
      endif()
    endif()
  endfunction()
  cmake_language(DEFER CALL pelmora_bench_link_playback)
endif()
