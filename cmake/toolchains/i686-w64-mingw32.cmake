# Cross-compiles for 32-bit Windows with mingw-w64 (i686, posix thread model:
# the win32 model has no std::mutex or std::thread).
#
# The target's own files are looked for under the cross compiler's root only.
# CMAKE_FIND_ROOT_PATH is appended to, never set, so that a project configured
# with -DCMAKE_FIND_ROOT_PATH=<install prefix> (and CMAKE_PREFIX_PATH) finds a
# package installed there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TEVO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TEVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TEVO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TEVO_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${TEVO_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TEVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when one is there (try_run, tests).
find_program(TEVO_WINE wine)
if(TEVO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TEVO_WINE})
endif()
