# Windows has no man: the manual pages are installed as plain text, made
# from the pages by groff when it is there.
find_program(ASCIICONV_GROFF groff)
if(NOT ASCIICONV_GROFF)
  message(WARNING "groff not found: the manual pages are not installed as plain text")
  return()
endif()
foreach(page asciiconv asciiconv-batch)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.txt
    COMMAND ${ASCIICONV_GROFF} -man -Tascii -P-cbu ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${CMAKE_BINARY_DIR}/${page}.txt
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND ASCIICONV_PLAIN_MANUALS ${CMAKE_BINARY_DIR}/${page}.txt)
endforeach()
add_custom_target(plain_text_manuals ALL DEPENDS ${ASCIICONV_PLAIN_MANUALS})
install(FILES ${ASCIICONV_PLAIN_MANUALS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
