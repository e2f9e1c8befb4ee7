# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so that std::thread and std::mutex exist). Programs are linked statically:
# they then run under Wine without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BOX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BOX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(BOX_WINE wine)
if(BOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOX_WINE})
endif()
