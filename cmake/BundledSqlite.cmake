# The SQLite of every build of ours: the pinned amalgamation of SQLite3
# Multiple Ciphers (scripts/fetch-sqlite), compiled once per C compiler into a
# static library in the cache outside the build trees, with hidden symbols,
# so that every tree (release, asan, bench, ...) links the same archive and
# a host's own SQLite is not disturbed. Defines the target SQLite::SQLite3.

set(TEVO_CACHE_DIR "" CACHE PATH
    "Cache of the fetched SQLite amalgamation and its compiled archives (default: ~/.cache/tevorepository)")
if(TEVO_CACHE_DIR)
    set(_tevo_cache "${TEVO_CACHE_DIR}")
elseif(DEFINED ENV{TEVO_CACHE_DIR} AND NOT "$ENV{TEVO_CACHE_DIR}" STREQUAL "")
    set(_tevo_cache "$ENV{TEVO_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_tevo_cache "$ENV{XDG_CACHE_HOME}/tevorepository")
else()
    set(_tevo_cache "$ENV{HOME}/.cache/tevorepository")
endif()

execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite" "${_tevo_cache}"
    OUTPUT_VARIABLE _tevo_sqlite_dir
    RESULT_VARIABLE _tevo_fetch_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _tevo_fetch_result EQUAL 0 OR NOT EXISTS "${_tevo_sqlite_dir}/sqlite3.c")
    message(FATAL_ERROR "Cannot fetch the pinned SQLite amalgamation (scripts/fetch-sqlite); "
                        "configure with -DTEVO_SYSTEM_SQLITE=ON to build against the system SQLite without encryption")
endif()

# Fixed flags, whatever the build type: one archive serves every tree. Temporary
# tables stay in memory, so that no plaintext reaches a temporary file.
set(_tevo_sqlite_flags
    -O2 -fPIC -fvisibility=hidden -w
    -DSQLITE_THREADSAFE=1
    -DSQLITE_DEFAULT_MEMSTATUS=0
    -DSQLITE_DQS=0
    -DSQLITE_TEMP_STORE=3
    -DSQLITE_OMIT_LOAD_EXTENSION
    -DSQLITE_OMIT_DEPRECATED
    -DHAVE_USLEEP=1
    -DHAVE_STDINT_H=1)
# 32-bit x86: the cipher's AES code includes the compiler's vector headers,
# which need SSE2 (every x86 processor that runs a current Windows has it).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
    list(APPEND _tevo_sqlite_flags -msse2)
endif()
string(SHA256 _tevo_sqlite_key "${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_VERSION};${_tevo_sqlite_flags};${_tevo_sqlite_dir}")
string(SUBSTRING "${_tevo_sqlite_key}" 0 16 _tevo_sqlite_key)
set(_tevo_sqlite_build "${_tevo_cache}/build-${_tevo_sqlite_key}")
set(_tevo_sqlite_archive "${_tevo_sqlite_build}/libtevo_sqlite.a")
if(NOT EXISTS "${_tevo_sqlite_archive}")
    message(STATUS "Compiling the SQLite amalgamation once for ${CMAKE_C_COMPILER} into ${_tevo_sqlite_build}")
    file(MAKE_DIRECTORY "${_tevo_sqlite_build}")
    string(RANDOM LENGTH 8 _tevo_tmp)
    set(_tevo_object "${_tevo_sqlite_build}/sqlite3-${_tevo_tmp}.o")
    set(_tevo_partial "${_tevo_sqlite_build}/libtevo_sqlite-${_tevo_tmp}.a")
    execute_process(
        COMMAND "${CMAKE_C_COMPILER}" ${_tevo_sqlite_flags} -c "${_tevo_sqlite_dir}/sqlite3.c" -o "${_tevo_object}"
        RESULT_VARIABLE _tevo_cc_result)
    if(_tevo_cc_result EQUAL 0)
        execute_process(COMMAND "${CMAKE_AR}" rcs "${_tevo_partial}" "${_tevo_object}"
                        RESULT_VARIABLE _tevo_ar_result)
    endif()
    file(REMOVE "${_tevo_object}")
    if(NOT _tevo_cc_result EQUAL 0 OR NOT _tevo_ar_result EQUAL 0)
        file(REMOVE "${_tevo_partial}")
        message(FATAL_ERROR "Compiling the SQLite amalgamation failed")
    endif()
    # One rename: a configure running beside this one sees the whole archive
    # or none.
    file(RENAME "${_tevo_partial}" "${_tevo_sqlite_archive}")
endif()

find_package(Threads REQUIRED)
add_library(tevo_sqlite STATIC IMPORTED GLOBAL)
set_target_properties(tevo_sqlite PROPERTIES
    IMPORTED_LOCATION "${_tevo_sqlite_archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${_tevo_sqlite_dir}"
    INTERFACE_COMPILE_DEFINITIONS "TEVO_BUNDLED_SQLITE=1"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
add_library(SQLite::SQLite3 ALIAS tevo_sqlite)
