# Seeds the small vault into an empty data folder DATA, then runs wfdump on
# its workflow with --copy-to: the output (identifiers blanked) must equal
# EXPECTED. The password reaches both programs on standard input.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUERION_DATA_DIR=${DATA} ${SEED} --password-stdin ${SOURCE}/small-vault.json
  INPUT_FILE ${SOURCE}/password.txt OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "querion-seed exited with ${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUERION_DATA_DIR=${DATA}
  ${WFDUMP} --login small_owner --password-stdin --copy-to "Check Copy" Small check
  INPUT_FILE ${SOURCE}/password.txt OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wfdump exited with ${rc}\n${out}${err}")
endif()
string(REGEX REPLACE "guid [0-9a-f-]+" "guid -" out "${out}")
file(READ ${SOURCE}/roundtrip.expected expected)
file(REMOVE_RECURSE ${DATA})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "wfdump output differs.\n--- expected\n${expected}--- actual\n${out}")
endif()
