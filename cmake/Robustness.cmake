# libFuzzer targets, built by the "fuzz" preset (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer on everything, coverage for the fuzzer).
option(PELMORA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(PELMORA_FUZZ)
  foreach(fuzz_name header decoder open_path)
    add_executable(fuzz_${fuzz_name} fuzz/fuzz_${fuzz_name}.cpp)
    target_link_libraries(fuzz_${fuzz_name} PRIVATE pelmora_core)
    target_link_options(fuzz_${fuzz_name} PRIVATE -fsanitize=fuzzer)
  endforeach()
  add_executable(pelmora-fuzz-seeds fuzz/make_seeds.cpp)
  target_link_libraries(pelmora-fuzz-seeds PRIVATE pelmora_fixtures)
endif()
