# Cross-compiles the 32-bit Windows build with mingw-w64 (Debian's
# g++-mingw-w64-i686). Linked statically, so that Kelvoran.exe needs no
# runtime DLL from the compiler on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KELVORAN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVORAN_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KELVORAN_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${KELVORAN_MINGW_PREFIX}-windres)

# Libraries and headers from the target's root only; programs (Python for the
# tests) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

