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
# Debian's mingw zlib also has an import library; the static one keeps
# zlib1.dll out of what the programs need.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(BOX_WINE wine)
if(BOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOX_WINE})
endif()

# The third-party libraries built for the target by scripts/win32-deps.sh:
# searched like the compiler's own, and pkg-config sees only target files.
set(BOX_WIN32_DEPS "" CACHE PATH "Prefix of the libraries built by scripts/win32-deps.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOX_WIN32_DEPS)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${BOX_MINGW_PREFIX}/lib/pkgconfig")
if(BOX_WIN32_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BOX_WIN32_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${BOX_WIN32_DEPS}/lib/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
endif()
