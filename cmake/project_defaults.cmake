# What every target of this project is built with, set on each target rather
# than for the whole directory tree: SQLite's amalgamation and GoogleTest's
# sources (built here for Windows) keep their own flags, and a target added
# later gets the same as its neighbours without a line of its own.
#
#   - headers are included by their path from the top of the tree:
#     #include "btrieve/file_table.h";
#   - warnings on, errors with REPOINT_WERROR;
#   - MinGW: programs and DLLs linked statically, so that they run beside
#     wbtrv32.dll alone, without MinGW's DLLs; debug information in every
#     build, for the debug files kept beside the stripped programs
#     (cmake/windows_binaries.cmake);
#   - elsewhere: RUNPATH rather than RPATH, so that LD_LIBRARY_PATH can put a
#     scripted record manager in the engine's place at run time.
#
# Instrumentation (REPOINT_SANITIZE, REPOINT_FUZZ) stays on the whole build:
# it must reach every object that shares a process, third-party code too.

function(repoint_apply_defaults_to target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${REPOINT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${REPOINT_WERROR}>:-Werror>)
  endif()
  if(MINGW)
    target_compile_options(${target} PRIVATE -g)
  endif()
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    if(MINGW)
      target_link_options(${target} PRIVATE -static)
    elseif(NOT WIN32)
      target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
    endif()
  endif()
endfunction()

# Applies the defaults to every target defined in `directory` and the
# directories below it that belong to this project's source tree.
function(repoint_apply_project_defaults directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(third_party ${target} REPOINT_THIRD_PARTY)
    if(NOT third_party)
      repoint_apply_defaults_to(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdirectory} NORMALIZE ours)
    if(ours)
      repoint_apply_project_defaults(${subdirectory})
    endif()
  endforeach()
endfunction()
