# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of each package
# before it is made: programs installed into /usr find libwbtrv32.so.1 where
# the loader looks, and keep no RUNPATH ($ORIGIN/../lib serves a tree
# installed anywhere else).
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/*
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*)
foreach(program IN LISTS programs)
  file(RPATH_REMOVE FILE ${program})
endforeach()
