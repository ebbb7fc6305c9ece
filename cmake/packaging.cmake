# Debian packages of the programs and the library, made by CPack from this
# build's own install rules (`cpack -G DEB` in the build directory), one per
# install component:
#   repoint         (programs)     repoint, recmgr, their manual pages and
#                                  bash completion
#   libwbtrv32-1    (library)      libwbtrv32.so.1, its shlibs and symbols
#                                  files and the ldconfig trigger
#   libwbtrv32-dev  (development)  wbtrv32.h, the libwbtrv32.so link, the
#                                  pkg-config file and the CMake package
# Each carries its machine-readable copyright and changelog.Debian.gz
# (packaging/); binaries are stripped, and their debug symbols are left out.
# scripts/test-install checks the set with lintian and installs it.
set(CPACK_PACKAGE_NAME repoint)
set(CPACK_PACKAGE_VENDOR "Repoint developers")
set(CPACK_PACKAGE_CONTACT "Repoint developers <maintainers@users.noreply.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Installed into /usr, the library lies where the loader looks: the programs
# lose the RUNPATH that a tree installed elsewhere needs, which Debian's
# policy does not allow.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_finish.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${REPOINT_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${REPOINT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps works out libc, libstdc++ and libsqlite3 from the binaries;
# the programs' own library comes from the component dependency below, and
# dpkg-shlibdeps finds it in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/engine)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${REPOINT_DEB_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "repair memo pointers after a note file was rebuilt
Repoint repairs the memo pointers of a record-manager memo file after the
note file they point into has been rebuilt. It walks the memo file in
physical order, reads each memo's owner from the old copy of the note file
by its stored position, finds the same owner by key in the rebuilt copy and
writes the new position back; nothing else of a memo record changes.
A preview writes nothing, and a journaled run can be resumed after an
interruption and undone.

The package also holds recmgr, which creates, loads, dumps, rebuilds and
checks the record manager's files and makes sample data.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${REPOINT_DEB_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Its shlibs file (only a package with a shared library gets one); its
# ldconfig trigger in place of the maintainer scripts that CPack writes to
# run ldconfig, which cmake/deb_finish.cmake takes out again.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/symbols ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
    "record manager keeping each file in SQLite (shared library)
libwbtrv32 is a record manager with one call entry, BTRCALL, that takes an
operation code, a position block, a data buffer and a key: records of up to
63,000 bytes with stable physical positions, keys of one or more segments,
atomic operations and crash-safe commits. Each file is one SQLite database.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${REPOINT_DEB_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "record manager keeping each file in SQLite (development files)
libwbtrv32 is a record manager with one call entry, BTRCALL, that takes an
operation code, a position block, a data buffer and a key: records of up to
63,000 bytes with stable physical positions, keys of one or more segments,
atomic operations and crash-safe commits. Each file is one SQLite database.

This package holds the header wbtrv32.h, the libwbtrv32.so link, a
pkg-config file and a CMake package (find_package(wbtrv32)).")
include(CPack)
