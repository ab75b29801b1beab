# Runs querion-seed on INPUT with an empty data folder DATA and expects a
# refusal: exit status 1, MESSAGE on standard error, and no database made.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUERION_DATA_DIR=${DATA} ${SEED} --password-stdin ${INPUT}
  INPUT_FILE ${INPUT} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "querion-seed exited with ${rc}, expected 1\n${out}${err}")
endif()
string(FIND "${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "querion-seed's error does not say \"${MESSAGE}\":\n${err}")
endif()
file(GLOB_RECURSE made ${DATA}/*)
if(made)
  message(FATAL_ERROR "querion-seed left files behind after refusing: ${made}")
endif()
