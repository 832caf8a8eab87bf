# What a cross build (the Windows one) takes from the build machine: the
# header-only libraries (CLI11, nlohmann-json) from its Debian packages, and
# GoogleTest compiled from Debian's sources with the cross compiler. Their
# packages describe them for the build machine, whose own headers (glibc's
# in /usr/include) must not reach the cross compiler, so each header tree is
# copied into the build tree and used from there.

# tevo_header_only_library(<target> <header inside /usr/include> <folder>)
# Defines the imported target from /usr/include/<folder>.
function(tevo_header_only_library target header folder)
    if(TARGET ${target})
        return()
    endif()
    find_path(_tevo_include ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT _tevo_include)
        message(FATAL_ERROR "${header} not found in /usr/include (install its Debian package)")
    endif()
    set(_tevo_copy "${PROJECT_BINARY_DIR}/build-machine-headers")
    file(COPY "${_tevo_include}/${folder}" DESTINATION "${_tevo_copy}")
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_tevo_copy}")
    unset(_tevo_include CACHE)
endfunction()

# GoogleTest and GoogleMock with the cross compiler, under the names that
# find_package(GTest) gives.
function(tevo_cross_googletest)
    if(TARGET GTest::gtest)
        return()
    endif()
    set(_tevo_source /usr/src/googletest)
    if(NOT EXISTS "${_tevo_source}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest sources not found in ${_tevo_source} (install googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${_tevo_source} "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    # Its own project defines these names in some versions, not in others.
    foreach(library gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
endfunction()
