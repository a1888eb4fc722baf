# What an install on a POSIX system holds besides the programs: the manual
# pages, gzipped as man finds them and as Debian ships them, and the shell
# completions of asciiconv-batch where bash-completion, zsh and fish look.
find_program(ASCIICONV_GZIP gzip)
foreach(page asciiconv asciiconv-batch)
  if(ASCIICONV_GZIP)
    # -n: no name or time stamp inside, so the same page gives the same bytes.
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ASCIICONV_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1
      VERBATIM)
    list(APPEND ASCIICONV_MANUALS ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  else()
    list(APPEND ASCIICONV_MANUALS ${CMAKE_SOURCE_DIR}/man/${page}.1)
  endif()
endforeach()
add_custom_target(manuals ALL DEPENDS ${ASCIICONV_MANUALS})
install(FILES ${ASCIICONV_MANUALS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ASCIICONV_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions CACHE STRING
    "Where zsh completions are installed, under the prefix (zsh looks in vendor-completions under /usr, in site-functions under /usr/local)")
install(FILES completions/asciiconv-batch.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME asciiconv-batch)
install(FILES completions/_asciiconv-batch DESTINATION ${ASCIICONV_ZSH_COMPLETION_DIR})
install(FILES completions/asciiconv-batch.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
