# A CMake toolchain that builds as MSVC would, without MSVC: clang-cl and lld-link for 32-bit
# Windows, Wine's headers as the SDK and msvcrt.dll as the C runtime, with the entry point and
# import libraries that the Windows build makes for its own MSVC-mode hosts. CMake takes it for
# an MSVC build (MSVC, CMAKE_CXX_SIMULATE_ID MSVC), so scripts/check-install.sh builds the
# installed package's host with it:
#   -DCMAKE_TOOLCHAIN_FILE=<this> -DPENHOLD_MSVC_SUPPORT=<windows build>/tests/msvc
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
find_program(PENHOLD_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_C_COMPILER ${PENHOLD_CLANG_CL})
set(CMAKE_CXX_COMPILER ${PENHOLD_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14)
# No C runtime start-up object to link a test program with: CMake's checks build libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(_wine /usr/include/wine/wine)
set(_sdk "/D_MSVCR_VER=0 /DWINE_UNICODE_NATIVE /imsvc ${_wine}/msvcrt /imsvc ${_wine}/windows")
# clang 14 will not take Wine 8's inline definitions of these intrinsics on i386.
foreach(name _InterlockedAnd64 _InterlockedCompareExchangePointer _InterlockedDecrement64
        _InterlockedExchangeAdd64 _InterlockedExchangePointer _InterlockedIncrement64
        _InterlockedOr64 _InterlockedXor64)
    string(APPEND _sdk " /D${name}=WineInline${name}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${_sdk}")
set(CMAKE_CXX_FLAGS_INIT "${_sdk} /EHsc")

if(PENHOLD_MSVC_SUPPORT)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "/entry:HostEntry /nodefaultlib /manifest:no")
    set(_runtime "${PENHOLD_MSVC_SUPPORT}/Entry.obj ${PENHOLD_MSVC_SUPPORT}/msvcrt.lib"
                 " ${PENHOLD_MSVC_SUPPORT}/kernel32.lib")
    string(CONCAT _runtime ${_runtime})
    set(CMAKE_C_STANDARD_LIBRARIES "${_runtime}" CACHE STRING "" FORCE)
    set(CMAKE_CXX_STANDARD_LIBRARIES "${_runtime}" CACHE STRING "" FORCE)
endif()
