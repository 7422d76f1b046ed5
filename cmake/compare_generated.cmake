# Runs GENERATOR and compares its standard output with the file EXPECTED.
# Usage: cmake [-DEMULATOR=<runner>] -DGENERATOR=<program> -DEXPECTED=<file> -P compare_generated.cmake
execute_process(COMMAND ${EMULATOR} ${GENERATOR} OUTPUT_VARIABLE generated RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
file(READ ${EXPECTED} committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${EXPECTED} differs from what ${GENERATOR} writes: rebuild the regen target")
endif()
message(STATUS "${EXPECTED} is what its generator writes")
