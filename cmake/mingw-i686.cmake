# Cross-compiles the 32-bit Windows build with mingw-w64 (Debian's
# g++-mingw-w64-i686). Linked statically, so that Kelvoran.exe needs no
# runtime DLL from the compiler on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KELVORAN_MINGW_PREFIX i686-w64-mingw32)
# The posix-thread variant, for the tool and its tests alike: GoogleTest and
# the reconciler's passes that run together need its std::mutex and
# std::thread, which the win32-thread variant lacks, and one compiler for
# both means that the unit tests link the very libraries Kelvoran.exe is made
# of. The tool's Windows store runs one pass at a time, so no thread of the
# tool's own is started there; the static link keeps it free of the runtime
# DLLs (scripts/test-windows.sh checks its imports).
set(CMAKE_C_COMPILER ${KELVORAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVORAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVORAN_MINGW_PREFIX}-windres)

# Libraries and headers from the target's root only; programs (Python for the
# tests) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

