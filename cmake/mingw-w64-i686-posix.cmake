# 32-bit Windows cross build with mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The -posix variants: GCC 12's win32 thread model has no std::mutex / std::thread, and the
# unsuffixed compiler defaults to win32.
set(_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER  ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: nothing to ship beside Penhold.dll (no libgcc_s_dw2-1, libstdc++-6,
# libwinpthread-1). Consequence: each module has its own unwinder, so no exception may
# cross the DLL boundary.
set(_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_static}")

# SSE2, as MSVC assumes for x86 by default: Windows 8 and later need it, and so do Windows 7's
# updates since 2018. mingw-w64 then realigns the stack where vectors are kept on it, since a
# 32-bit Windows caller only keeps it aligned to 4 bytes.
set(CMAKE_C_FLAGS_INIT   "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

# A plain `wine` emulator makes CTest wait for Wine's helper processes; see wine-run.sh.
find_program(WINE_EXECUTABLE wine)
if(WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
endif()
