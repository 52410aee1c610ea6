# Debian's s390x architecture: cross-compiled with s390x-linux-gnu-g++, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GRAFEDIT_TRIPLET s390x-linux-gnu)
set(GRAFEDIT_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
