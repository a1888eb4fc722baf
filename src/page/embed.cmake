# Builds the page's text into the program: the head and the tail of the page
# with its style and its script put in, and a Content-Security-Policy that
# lets run only that script and that style (their SHA-256 hashes). Run as
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P embed.cmake

# A SHA-256 as the policy writes it: 'sha256-' and the 32 bytes in base64.
function(policy_hash text result)
  string(SHA256 hex "${text}")
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(encoded "")
  # 30 bytes in ten runs of three, then the last two bytes with a pad.
  foreach(at RANGE 0 54 6)
    string(SUBSTRING "${hex}" ${at} 6 run)
    math(EXPR value "0x${run}")
    foreach(shift 18 12 6 0)
      math(EXPR digit "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${digits}" ${digit} 1 character)
      string(APPEND encoded "${character}")
    endforeach()
  endforeach()
  string(SUBSTRING "${hex}" 60 4 run)
  math(EXPR value "0x${run} << 2")
  foreach(shift 12 6 0)
    math(EXPR digit "(${value} >> ${shift}) & 63")
    string(SUBSTRING "${digits}" ${digit} 1 character)
    string(APPEND encoded "${character}")
  endforeach()
  set(${result} "sha256-${encoded}=" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/head.html" head)
file(READ "${SOURCE_DIR}/tail.html" tail)
file(READ "${SOURCE_DIR}/page.css" style)
file(READ "${SOURCE_DIR}/page.js" script)
policy_hash("${style}" style_hash)
policy_hash("${script}" script_hash)
string(REPLACE "@STYLE_HASH@" "${style_hash}" head "${head}")
string(REPLACE "@SCRIPT_HASH@" "${script_hash}" head "${head}")
string(REPLACE "@PAGE_STYLE@" "${style}" head "${head}")
string(REPLACE "@PAGE_SCRIPT@" "${script}" tail "${tail}")

set(text "// Made by src/page/embed.cmake from the files beside it: edit those.\n")
string(APPEND text "#include \"page/page_text.h\"\n\nnamespace asciiconv::page {\n\n")
string(APPEND text "const std::string_view PAGE_HEAD = R\"page_text(${head})page_text\";\n\n")
string(APPEND text "const std::string_view PAGE_TAIL = R\"page_text(${tail})page_text\";\n\n")
string(APPEND text "}  // namespace asciiconv::page\n")
# Written only when it changed, so that an unchanged page compiles nothing.
file(WRITE "${OUTPUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
