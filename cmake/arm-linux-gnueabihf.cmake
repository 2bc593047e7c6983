# Cross-compiles the Linux module for 32-bit arm with Debian's g++-arm-linux-gnueabihf: armv7-a
# with hard float, what the armv7l build of Node.js runs on (Raspberry Pi OS 32-bit and other
# armv7 boards). Thumb-2 and VFPv3-D16 are the compiler's defaults; they are named here so that
# the binary does not change with them.
#
# _FILE_OFFSET_BITS=64: the 32-bit readdir fails with EOVERFLOW (and list finds nothing) where a
# directory's entries carry 64-bit offsets, as ext4's do for a 32-bit program on a 64-bit kernel
# under qemu-user; Node.js builds its libuv with it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CORVANE_ARM_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${CORVANE_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CORVANE_ARM_FLAGS}")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
