# Runs the Windows programs of a cross build under wine: CTest, and test
# discovery at build time, go through build/.../wine-run, which keeps its wine
# prefix in the build folder and makes it on first use.
find_program(ASCIICONV_WINE NAMES wine wine64)
if(NOT ASCIICONV_WINE)
  message(STATUS "wine not found: the Windows tests can be built but not run here")
  return()
endif()
set(ASCIICONV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# Made while the build runs, so that listing the tests finds it ready.
add_custom_target(wine_prefix ALL COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare VERBATIM)
