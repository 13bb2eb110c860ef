# SPDX-License-Identifier: Apache-2.0
# Debian packages, split the way Debian splits a library and its users, all made by one cpack run
# from one build: each install() component is one package.
#
#   component    package            what
#   runtime      libtallyread2      the shared library, in the multiarch library folder
#   development  libtallyread-dev   header, .so link, pkg-config file, CMake package
#   viewer       tallyglass         the window program, its desktop entry, icon and manual page
#   tools        tallyread-tools    the command-line reader and its manual page
#   python       python3-tallyread  the Python module
set(tally_soversion ${PROJECT_VERSION_MAJOR})
set(tally_library_package libtallyread${tally_soversion})
set(tally_package_components runtime development tools python)
set(tally_package_names ${tally_library_package} libtallyread-dev tallyread-tools python3-tallyread)

if(TALLY_BUILD_VIEWER)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/tallyglass.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT viewer)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/tallyglass.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT viewer)
  tally_install_man_page(${PROJECT_SOURCE_DIR}/viewer/tallyglass.1 viewer)
  list(APPEND tally_package_components viewer)
  list(APPEND tally_package_names tallyglass)
endif()

# Every package carries the copyright file where Debian looks for it.
foreach(component package IN ZIP_LISTS tally_package_components tally_package_names)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tally_package_components})
set(CPACK_PACKAGE_NAME tallyread)
set(CPACK_PACKAGE_VENDOR "Tallyread developers")
set(CPACK_PACKAGE_CONTACT "Tallyread developers <tallyread@localhost>")
# Each package's description below is its summary line and then its paragraphs (CPack indents
# them as Debian wants); without this CPack would put the project's description in front of all.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tallyread)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Debug information stays in the build; the packages get stripped binaries.
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps derives the packages' dependencies on system libraries from their binaries; the
# dependencies on the project's own library are written below, since no installed package
# describes it yet when cpack runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(tally_library_build_dir tallyread BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tally_library_build_dir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(tally_needs_library "${tally_library_package} (>= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${tally_library_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Code 39 barcode reader library
Tallyread reads Code 39 barcodes from a bitmap in memory: grey, RGB or RGBX
pixels, in place. Its whole interface is one function, getImage39Code.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtallyread-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${tally_library_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Code 39 barcode reader library - development files
Tallyread reads Code 39 barcodes from a bitmap in memory.

This package holds the header Tallyread.h, the link to the library, the
pkg-config file and the CMake package (find_package(Tallyread)).")

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME tallyglass)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION graphics)
# The buttons' captions are Chinese characters: without one of these fonts they are empty boxes.
set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS "${tally_needs_library}, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_VIEWER_DESCRIPTION "Code 39 barcode reader - desktop program
Tallyglass opens a BMP or JPEG picture, shows it, and puts the text of the
Code 39 barcode in it into an edit box.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tallyread-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${tally_needs_library}")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Code 39 barcode reader - command-line program
tallyread reads the Code 39 barcode in BMP and JPEG pictures and prints one
line per file, as plain text or as JSON, reading many files in parallel.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tallyread)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy, ${tally_needs_library}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-pil)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/cmake/debian/python3-tallyread/postinst;${PROJECT_SOURCE_DIR}/cmake/debian/python3-tallyread/prerm")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Code 39 barcode reader - Python module
tallyread.decode() reads the Code 39 barcode in a NumPy array, a PIL image or
raw pixels, through the Tallyread library (ctypes, nothing compiled). Arrays
are read in place, without a copy.")

include(CPack)
