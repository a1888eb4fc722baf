# Chooses how the programs link (ASCIICONV_LINK, see CMakeLists.txt) and
# applies it to the targets given.
include(CheckCXXSourceCompiles)

function(links_with option result)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${option})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <cstdio>\nint main() { std::puts(\"\"); }" ${result})
endfunction()

function(default_link_mode result)
  set(mode SHARED)
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ASCIICONV_SANITIZE AND NOT ASCIICONV_SANITIZE_THREADS AND NOT ASCIICONV_FUZZ
     AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    links_with(-static ASCIICONV_FULLY_STATIC_LINKS)
    if(ASCIICONV_FULLY_STATIC_LINKS)
      set(mode STATIC)
    endif()
  endif()
  set(${result} ${mode} PARENT_SCOPE)
endfunction()

# The mode the programs link in, known before the libraries are chosen:
# a library found only as a shared object cannot go into a STATIC program.
function(choose_link_mode result)
  set(mode "${ASCIICONV_LINK}")
  if(WIN32)
    set(mode STATIC)  # every Windows build links statically already
  elseif(mode STREQUAL "")
    default_link_mode(mode)
  endif()
  set(${result} ${mode} PARENT_SCOPE)
endfunction()

function(link_programs_as)
  if(WIN32)
    return()
  endif()
  choose_link_mode(mode)
  if(mode STREQUAL "STATIC")
    # A static PIE keeps the address randomisation of the system's default
    # position-independent programs, at no cost in start-up here.
    links_with(-static-pie ASCIICONV_STATIC_PIE_LINKS)
    if(ASCIICONV_STATIC_PIE_LINKS)
      set(options -static-pie)
    else()
      set(options -static)
    endif()
  elseif(mode STREQUAL "RUNTIME")
    set(options -static-libstdc++ -static-libgcc)
  elseif(mode STREQUAL "SHARED")
    set(options "")
  else()
    message(FATAL_ERROR "ASCIICONV_LINK must be STATIC, RUNTIME, SHARED or empty, not '${mode}'")
  endif()
  message(STATUS "The programs link ${mode}")
  set(ASCIICONV_LINKED_AS ${mode} PARENT_SCOPE)  # which dependencies a package states
  foreach(program IN LISTS ARGN)
    target_link_options(${program} PRIVATE ${options})
  endforeach()
endfunction()
