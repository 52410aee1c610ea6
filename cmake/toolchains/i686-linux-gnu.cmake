# Debian's i386 architecture: cross-compiled with i686-linux-gnu-g++, run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GRAFEDIT_TRIPLET i686-linux-gnu)
set(GRAFEDIT_QEMU qemu-i386)
# Programs linked statically (still position-independent): under Debian
# 12's qemu-i386 (7.2) a forked child of a dynamically linked i386 program
# stops until its parent ends, and the suites fork children that the
# parent waits for.
set(GRAFEDIT_STATIC_PIE ON)  # the top CMakeLists.txt links so
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
