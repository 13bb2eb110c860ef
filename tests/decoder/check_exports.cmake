# SPDX-License-Identifier: Apache-2.0
# Fails unless the library's two entry points are the only symbols it defines in its dynamic table.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
string(REPLACE "\n" ";" names "${names}")
list(SORT names)
if(NOT names STREQUAL "findImage39Codes;getImage39Code")
  message(FATAL_ERROR "${LIBRARY} defines other symbols than findImage39Codes and getImage39Code:\n${symbols}")
endif()
message(STATUS "only findImage39Codes and getImage39Code are exported")
