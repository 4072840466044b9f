# Run by cpack after it has installed and stripped the programs into its staging folder: takes
# out the .comment section (the compilers' version strings), which no program reads.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_PELMORA_OBJCOPY} --remove-section=.comment ${program}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not trim ${program}")
  endif()
endforeach()
