# SPDX-License-Identifier: Apache-2.0
# Libraries go into Debian's multiarch folder (lib/x86_64-linux-gnu) under any prefix, so that the
# packages and an install into a prefix share one layout. A value given with -DCMAKE_INSTALL_LIBDIR
# stays; a build folder configured before this choice, holding GNUInstallDirs' plain "lib", moves
# over once.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT TALLY_LIBDIR_CHOSEN)
  get_property(libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR libdir_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)" FORCE)
  endif()
  set(TALLY_LIBDIR_CHOSEN ON CACHE INTERNAL "The multiarch library folder was considered")
endif()
