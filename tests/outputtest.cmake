# Runs a test command and passes only when it exits with 0 and its output (stdout and
# stderr together, as CTest reads them) matches the pattern in PATTERN_FILE and not
# the one in FAIL_PATTERN_FILE. CTest's own PASS_REGULAR_EXPRESSION ignores the exit
# code, so a crash after the expected output would pass.
#   cmake -DPATTERN_FILE=... -DFAIL_PATTERN_FILE=... -DCOMMAND=<;-list> -P outputtest.cmake
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
file(READ "${PATTERN_FILE}" pattern)
file(READ "${FAIL_PATTERN_FILE}" failPattern)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "exit code ${result}")
endif()
if(NOT output MATCHES "${pattern}")
  message(FATAL_ERROR "the output does not match: ${pattern}")
endif()
if(output MATCHES "${failPattern}")
  message(FATAL_ERROR "the output matches the failure pattern: ${failPattern}")
endif()
