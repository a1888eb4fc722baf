# Reed-Solomon from ISA-L (libisal-dev) where it is found and can link the
# way the programs link; the plain engine of the codec room otherwise, which
# gives the same bytes. Debian ships ISA-L as a shared library only, so a
# STATIC build (a Release build's default) takes it only where a libisal.a
# is there; RUNTIME and SHARED builds take the shared one.
#
#   -DASCIICONV_ISAL=AUTO   (default) as above
#   -DASCIICONV_ISAL=OFF    the plain engine only
#   -DASCIICONV_ISAL=ON     ISA-L, or the configuration stops
set(ASCIICONV_ISAL AUTO CACHE STRING "Reed-Solomon from ISA-L: ON, OFF or AUTO (where it is found and links)")
set_property(CACHE ASCIICONV_ISAL PROPERTY STRINGS ON OFF AUTO)

set(ASCIICONV_ISAL_LIBRARY "")
if(NOT ASCIICONV_ISAL STREQUAL "OFF")
  find_path(ASCIICONV_ISAL_INCLUDE_DIR isa-l/erasure_code.h)
  if(ASCIICONV_LINK_MODE STREQUAL "STATIC")
    find_library(ASCIICONV_ISAL_ARCHIVE NAMES libisal.a)
    set(isal_found ${ASCIICONV_ISAL_ARCHIVE})
  else()
    find_library(ASCIICONV_ISAL_SHARED NAMES isal)
    set(isal_found ${ASCIICONV_ISAL_SHARED})
  endif()
  if(ASCIICONV_ISAL_INCLUDE_DIR AND isal_found)
    set(ASCIICONV_ISAL_LIBRARY ${isal_found})
    message(STATUS "Reed-Solomon from ISA-L: ${isal_found}")
  elseif(ASCIICONV_ISAL STREQUAL "ON")
    message(FATAL_ERROR "ASCIICONV_ISAL=ON, but no ISA-L that links ${ASCIICONV_LINK_MODE} was found "
                        "(apt-get install libisal-dev; Debian has no libisal.a, so link with -DASCIICONV_LINK=RUNTIME)")
  else()
    message(STATUS "Reed-Solomon from the plain engine: no ISA-L that links ${ASCIICONV_LINK_MODE} was found")
  endif()
endif()
