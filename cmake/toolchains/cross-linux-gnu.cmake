# Shared part of the cross toolchains: Debian's cross compiler for the
# triplet in GRAFEDIT_TRIPLET, the target's libraries from /usr/<triplet>,
# and qemu-user as the emulator, so that ctest (and the test discovery after
# each build) runs the target's binaries on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${GRAFEDIT_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GRAFEDIT_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${GRAFEDIT_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GRAFEDIT_QEMU} -L /usr/${GRAFEDIT_TRIPLET})
