# mingw-w64.cmake - cross build for 64-bit Windows with MinGW-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The posix threading flavour of the compiler is used: its C++ runtime has
# std::thread and std::mutex, which the concurrency suites need.  The DLLs
# use none of it (nor thread_local, which it emulates): the threading
# runtime keeps memory and a storage index in an image that is unloaded,
# so src/platform/win uses the system's locks and storage.  Everything
# is linked statically against the compiler's runtimes, so that the DLLs and
# programs need nothing beside the system's own DLLs.  The test programs run
# under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZR_MINGW_PREFIX}-windres)

set(ZR_MINGW_SYSROOT /usr/${ZR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${ZR_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(ZR_WINE NAMES wine wine64)
if(ZR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_WINE})
endif()

# How the test suites build and run here.
set(CMAKE_PROJECT_zrpropfile_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows-tests.cmake)
