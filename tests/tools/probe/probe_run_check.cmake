# Runs the built rendalo-probe with --virtual and fails unless it exits 0 and lists a
# drive that the carried firmware matches. (A pass pattern on its own would not look at
# the exit status.)
execute_process(COMMAND ${PROBE} --virtual
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rendalo-probe --virtual exited with ${status}, expected 0")
endif()
if(NOT output MATCHES "carried firmware: matches")
  message(FATAL_ERROR "no drive listed as matching the carried firmware")
endif()
