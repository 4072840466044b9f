# Run by cpack after it has installed and stripped the programs and the GStreamer plugin into its
# staging folder: takes out the .comment section (the compilers' version strings), which no
# program reads.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/*/gstreamer-1.0/*.so)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_PELMORA_OBJCOPY} --remove-section=.comment ${program}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not trim ${program}")
  endif()
endforeach()
