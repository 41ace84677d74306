# Run by CPack on the staged files before the Debian package is made: Debian keeps manual
# pages and the changelog compressed (and without time stamps, so builds are repeatable).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(f IN LISTS staged)
  if(f MATCHES "/man/man6/[^/]+\\.6$" OR f MATCHES "/doc/orvane/changelog$")
    execute_process(COMMAND gzip -9nf "${f}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
