# SPDX-License-Identifier: Apache-2.0
# Fails unless getImage39Code is the only symbol the shared library defines in its dynamic table.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
if(NOT names STREQUAL "getImage39Code")
  message(FATAL_ERROR "${LIBRARY} defines more than getImage39Code:\n${symbols}")
endif()
message(STATUS "only getImage39Code is exported")
