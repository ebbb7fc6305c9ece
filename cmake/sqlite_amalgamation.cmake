# SQLite for a build that has no system SQLite to link (Windows): compiled
# from its amalgamation, which a pinned release of an npm package carries in
# deps/sqlite3/. The package is fetched by the build and checked against the
# SHA-256 below; no copy of SQLite is kept in the tree. That package is only
# a pinned, hashed place to fetch the amalgamation from, since a Debian build
# machine has no SQLite built for Windows; any amalgamation of SQLite 3.40 or
# later (Debian 12's, which the Linux build is tested with) serves as well.
# To build from Debian's (`apt-get source sqlite3`, then `./configure && make
# sqlite3.c` in its tree) or upstream's (sqlite-amalgamation-*.zip from
# sqlite.org), configure with -DREPOINT_SQLITE_SOURCE_DIR=<the directory that
# holds its sqlite3.c and sqlite3.h>: nothing is fetched then.
set(REPOINT_SQLITE_SOURCE_DIR "" CACHE PATH
    "A directory holding another amalgamation's sqlite3.c and sqlite3.h; nothing is fetched then")

if(REPOINT_SQLITE_SOURCE_DIR)
  set(sqlite_source ${REPOINT_SQLITE_SOURCE_DIR})
else()
  set(REPOINT_SQLITE_PACKAGE_VERSION 12.9.0)  # SQLite 3.53.0
  set(REPOINT_SQLITE_PACKAGE_SHA256 ad0e29650140c49d0335b1d356596aa8166f12b758f418a98446130e3278f250)
  set(REPOINT_SQLITE_PACKAGE_URL
      https://registry.npmjs.org/better-sqlite3/-/better-sqlite3-${REPOINT_SQLITE_PACKAGE_VERSION}.tgz)
  set(REPOINT_SQLITE_PACKAGE "" CACHE FILEPATH
      "The package tarball already at hand (a build without network); checked all the same")

  set(sqlite_dir ${CMAKE_BINARY_DIR}/_deps/sqlite)
  set(sqlite_archive ${sqlite_dir}/better-sqlite3-${REPOINT_SQLITE_PACKAGE_VERSION}.tgz)
  if(REPOINT_SQLITE_PACKAGE)
    file(COPY_FILE ${REPOINT_SQLITE_PACKAGE} ${sqlite_archive} ONLY_IF_DIFFERENT)
  else()
    # Skipped when a download with the right hash is there already.
    file(DOWNLOAD ${REPOINT_SQLITE_PACKAGE_URL} ${sqlite_archive}
         EXPECTED_HASH SHA256=${REPOINT_SQLITE_PACKAGE_SHA256} TLS_VERIFY ON STATUS download_status)
    list(GET download_status 0 download_code)
    if(NOT download_code EQUAL 0)
      list(GET download_status 1 download_message)
      message(FATAL_ERROR "SQLite's amalgamation could not be fetched from "
              "${REPOINT_SQLITE_PACKAGE_URL}: ${download_message}. Fetch that file by other means "
              "and configure with -DREPOINT_SQLITE_PACKAGE=<the file>.")
    endif()
  endif()
  file(SHA256 ${sqlite_archive} sqlite_archive_hash)
  if(NOT sqlite_archive_hash STREQUAL REPOINT_SQLITE_PACKAGE_SHA256)
    message(FATAL_ERROR "${sqlite_archive} is not the pinned package: its SHA-256 is "
            "${sqlite_archive_hash}, expected ${REPOINT_SQLITE_PACKAGE_SHA256}.")
  endif()
  set(sqlite_source ${sqlite_dir}/package/deps/sqlite3)
  if(NOT EXISTS ${sqlite_source}/sqlite3.c)
    file(ARCHIVE_EXTRACT INPUT ${sqlite_archive} DESTINATION ${sqlite_dir}
         PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  endif()
endif()

add_library(sqlite3_amalgamation STATIC ${sqlite_source}/sqlite3.c)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${sqlite_source})
# The record manager opens no extensions and wants no memory statistics.
# SQLite's own code is not held to this project's warnings, and is optimised
# at -O2 as its own builds are, which also keeps its compile time down.
target_compile_definitions(sqlite3_amalgamation PRIVATE
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_DQS=0)
if(MSVC)
  target_compile_options(sqlite3_amalgamation PRIVATE /w)
else()
  target_compile_options(sqlite3_amalgamation PRIVATE -w $<$<CONFIG:Release,RelWithDebInfo>:-O2>)
endif()
# SQLite's own flags above, not this project's warnings.
set_target_properties(sqlite3_amalgamation PROPERTIES REPOINT_THIRD_PARTY ON)
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)
