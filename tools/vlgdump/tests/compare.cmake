# Runs vlgdump on INPUT and compares its output with EXPECTED.
execute_process(COMMAND ${VLGDUMP} ${INPUT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vlgdump exited with ${rc}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "vlgdump output differs.\n--- expected\n${expected}--- actual\n${out}")
endif()
