# What the Windows programs and wbtrv32.dll carry into the zip
# (scripts/package-windows), checked by scripts/check-windows-build.

# A version resource, and for a program its application manifest
# (packaging/windows/program.manifest.in: UTF-8 code page, long paths, the
# user's own rights).
function(repoint_add_windows_resources target description)
  get_target_property(type ${target} TYPE)
  set(REPOINT_RESOURCE_NAME ${target})
  set(REPOINT_RESOURCE_DESCRIPTION "${description}")
  set(REPOINT_RESOURCE_VERSION_DOTTED ${PROJECT_VERSION}.0)
  string(REPLACE "." "," REPOINT_RESOURCE_VERSION_COMMAS ${REPOINT_RESOURCE_VERSION_DOTTED})
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  if(type STREQUAL "EXECUTABLE")
    set(REPOINT_RESOURCE_FILE_NAME ${target}.exe)
    set(REPOINT_RESOURCE_FILE_TYPE VFT_APP)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${manifest} @ONLY)
    if(MSVC)
      # Its linker embeds a manifest of its own, into which CMake merges this one.
      target_sources(${target} PRIVATE ${manifest})
      set(REPOINT_RESOURCE_MANIFEST_LINE "")
    else()
      # The manifest a process is started with: resource 1 of type RT_MANIFEST (24).
      set(REPOINT_RESOURCE_MANIFEST_LINE "1 24 \"${manifest}\"")
      set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${manifest})
    endif()
  else()
    set(REPOINT_RESOURCE_FILE_NAME ${target}.dll)
    set(REPOINT_RESOURCE_FILE_TYPE VFT_DLL)
    set(REPOINT_RESOURCE_MANIFEST_LINE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${resources} @ONLY)
  target_sources(${target} PRIVATE ${resources})
endfunction()

# The program or DLL is stripped where it is built, so that what the tests
# run under Wine is what the zip holds; its debug information stays beside
# it as NAME.debug, which a debugger finds through the link the stripped
# file keeps to it.
function(repoint_split_debug_information target)
  set(binary $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${CMAKE_STRIP} --strip-all ${binary}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${binary}.debug ${binary}
    VERBATIM)
endfunction()

function(repoint_windows_binary target description)
  repoint_add_windows_resources(${target} "${description}")
  if(MINGW)
    repoint_split_debug_information(${target})
  endif()
endfunction()
