# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# programs run under qemu-user (package qemu-user), also from ctest.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The emulator runs every program with 16 KiB pages, as on Apple's arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KOR_CROSS_PREFIX aarch64-linux-gnu-)
set(KOR_CROSS_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
  "Libraries of the target, for the emulator and for finding packages")
set(KOR_CROSS_PAGE_SIZE 16384 CACHE STRING "Page size the emulator gives")

set(CMAKE_C_COMPILER ${KOR_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${KOR_CROSS_PREFIX}g++)

set(CMAKE_FIND_ROOT_PATH ${KOR_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
  env QEMU_PAGESIZE=${KOR_CROSS_PAGE_SIZE}
  qemu-aarch64 -L ${KOR_CROSS_SYSROOT})
