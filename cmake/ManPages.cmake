# SPDX-License-Identifier: Apache-2.0
# Manual pages carry the project's version and install compressed with gzip -9n, as Debian ships
# them (no name or time stamp in the archive, so every build gives the same bytes).
function(tally_install_man_page page component)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[1-9]$" section ${name})
  set(versioned ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${page} ${versioned} @ONLY)
  add_custom_command(OUTPUT ${versioned}.gz
    COMMAND gzip -9n -c ${versioned} > ${versioned}.gz
    DEPENDS ${versioned}
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(man_page_${name} ALL DEPENDS ${versioned}.gz)
  install(FILES ${versioned}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
