# A .deb of repoint, recmgr, libwbtrv32.so, its header and the manual pages:
# `cpack -G DEB` in the build directory.
set(CPACK_PACKAGE_NAME repoint)
set(CPACK_PACKAGE_VENDOR "Repoint developers")
set(CPACK_PACKAGE_CONTACT "Repoint developers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repairs the memo pointers of a memo file after its note file was rebuilt")
set(CPACK_PACKAGE_DESCRIPTION
    "Repoint walks a memo file, reads each memo's owner from the old copy of the note file, finds the same owner by key in the rebuilt copy and writes its new position back. Comes with its own record manager (libwbtrv32.so, files kept in SQLite) and recmgr, a utility that creates, loads, dumps, rebuilds and checks such files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps works out libc, libstdc++ and libsqlite3 from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
