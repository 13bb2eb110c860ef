# SPDX-License-Identifier: Apache-2.0
# tally_sample_barcode --help prints its usage, succeeds, and writes no file (not even one named
# "--help"). Run as: cmake -DPROGRAM=... -DWORK_DIR=... -P check_sample_help.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PROGRAM} --help WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(GLOB written ${WORK_DIR}/* ${WORK_DIR}/.*)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--help ended with ${status}: ${errors}")
endif()
if(NOT output MATCHES "^usage: ")
  message(FATAL_ERROR "--help printed no usage: '${output}'")
endif()
if(written)
  message(FATAL_ERROR "--help wrote ${written}")
endif()
