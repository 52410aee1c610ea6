# Debian's arm64 architecture: cross-compiled with aarch64-linux-gnu-g++, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GRAFEDIT_TRIPLET aarch64-linux-gnu)
set(GRAFEDIT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
