# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix threads variant (Debian's
# googletest needs it). Everything is linked statically, so the programs run under Wine or on
# Windows without the mingw runtime DLLs. CTest runs them through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZERAVEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZERAVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZERAVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZERAVEL_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZERAVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
