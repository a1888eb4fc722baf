# Cross-builds for another Linux architecture with Debian's cross compilers,
# running what it builds (tests, test discovery) under qemu-user. Pick the
# target with -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake and
# -DASCIICONV_TARGET=i686-linux-gnu, aarch64-linux-gnu or s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
# The target must reach the checks that CMake compiles on its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ASCIICONV_TARGET)
if(NOT ASCIICONV_TARGET)
  message(FATAL_ERROR "linux-cross.cmake needs -DASCIICONV_TARGET=<triple>, e.g. s390x-linux-gnu")
endif()

string(REGEX REPLACE "-.*" "" target_cpu "${ASCIICONV_TARGET}")
set(CMAKE_SYSTEM_PROCESSOR ${target_cpu})
if(target_cpu MATCHES "^i[3-6]86$")
  set(qemu qemu-i386)
else()
  set(qemu qemu-${target_cpu})
endif()

set(CMAKE_C_COMPILER ${ASCIICONV_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${ASCIICONV_TARGET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${ASCIICONV_TARGET})

# Libraries and headers of the target only; programs of the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ASCIICONV_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
