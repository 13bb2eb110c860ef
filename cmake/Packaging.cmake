# The program's desktop entry and icon, and the Debian package of both deliverables.
if(TALLY_BUILD_VIEWER)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/tallyglass.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/tallyglass.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyread)
set(CPACK_PACKAGE_VENDOR "Tallyread developers")
set(CPACK_PACKAGE_CONTACT "Tallyread developers <tallyread@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Code 39 barcode reader: the Tallyread library and the Tallyglass viewer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tallyread is a shared library that reads Code 39 barcodes from a bitmap in memory.\n Tallyglass is a small window program that opens a BMP or JPEG picture, shows it,\n and puts the decoded text in an edit box.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps derives the dependencies (Qt 6 widgets, libjpeg, the C++ runtime) from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
