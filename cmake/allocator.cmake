# Who serves the program's new[] and delete[], above all the tensor's rows,
# chosen once here:
#
#   -D TENZOR_ALLOCATOR=auto      mimalloc where it is found, else the system's (default)
#   -D TENZOR_ALLOCATOR=mimalloc  mimalloc, or a configure error without it
#   -D TENZOR_ALLOCATOR=system    the C library's malloc
#
# mimalloc is the static library that scripts/build-mimalloc.sh builds from
# Debian's source package, without its malloc override, for this platform:
# by default in build-mimalloc/linux or build-mimalloc/windows of the
# source tree, or in the folder TENZOR_MIMALLOC_PREFIX names.  With it the
# arrays of up to 128 bytes come from mimalloc and the larger ones from the
# C library's malloc (tensor/allocator_mimalloc.cpp): a row of one double
# takes 8 bytes there, where glibc's malloc takes 32 and Wine's heap 48,
# and comes and goes in a fraction of the time.  The sanitizer and fuzz
# builds keep the system allocator whatever is asked for, so that the
# sanitizers see every block; the memcheck build asks for it, for
# valgrind.
#
# Sets tenzor_allocator (mimalloc or system) and tenzor_allocator_sources,
# the files of tensor/ that route the allocations and know their cost.

set(TENZOR_ALLOCATOR auto CACHE STRING "Allocator of the program's arrays: auto, mimalloc or system")
set_property(CACHE TENZOR_ALLOCATOR PROPERTY STRINGS auto mimalloc system)
if(NOT TENZOR_ALLOCATOR MATCHES "^(auto|mimalloc|system)$")
    message(FATAL_ERROR "TENZOR_ALLOCATOR is \"${TENZOR_ALLOCATOR}\"; use auto, mimalloc or system")
endif()
if(WIN32)
    set(tenzor_mimalloc_platform windows)
else()
    set(tenzor_mimalloc_platform linux)
endif()
set(TENZOR_MIMALLOC_PREFIX ${PROJECT_SOURCE_DIR}/build-mimalloc/${tenzor_mimalloc_platform}
    CACHE PATH "Folder of the static mimalloc library that scripts/build-mimalloc.sh built")

set(tenzor_allocator_reason "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR TENZOR_BUILD_FUZZERS)
    set(tenzor_allocator system)
    set(tenzor_allocator_reason "the sanitizers watch the system allocator")
elseif(TENZOR_ALLOCATOR STREQUAL "system")
    set(tenzor_allocator system)
    set(tenzor_allocator_reason "as asked")
else()
    # Only the library of that folder will do: never a shared one that
    # takes over malloc, such as Debian's libmimalloc-dev.  A search that
    # found another folder before is done again.
    if(mimalloc_DIR AND NOT mimalloc_DIR MATCHES "^${TENZOR_MIMALLOC_PREFIX}/")
        unset(mimalloc_DIR CACHE)
    endif()
    find_package(mimalloc 2.0 CONFIG QUIET
        PATHS ${TENZOR_MIMALLOC_PREFIX} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(mimalloc_FOUND AND TARGET mimalloc-static)
        set(tenzor_allocator mimalloc)
        # The header's version, 209 for 2.0.9, says more than the package's 2.0.
        file(STRINGS ${TENZOR_MIMALLOC_PREFIX}/include/mimalloc.h tenzor_mimalloc_version
             REGEX "^#define MI_MALLOC_VERSION [0-9]+")
        if(tenzor_mimalloc_version MATCHES "VERSION ([0-9])([0-9])([0-9])")
            set(mimalloc_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
        endif()
    elseif(TENZOR_ALLOCATOR STREQUAL "mimalloc")
        message(FATAL_ERROR "TENZOR_ALLOCATOR=mimalloc: no static mimalloc in "
                            "${TENZOR_MIMALLOC_PREFIX}; scripts/build-mimalloc.sh builds it")
    else()
        set(tenzor_allocator system)
        set(tenzor_allocator_reason
            "no static mimalloc in ${TENZOR_MIMALLOC_PREFIX}; scripts/build-mimalloc.sh builds it")
    endif()
endif()

if(WIN32)
    set(tenzor_allocator_sources system_heap_windows.cpp)
else()
    set(tenzor_allocator_sources system_heap_glibc.cpp)
endif()
if(tenzor_allocator STREQUAL "mimalloc")
    list(APPEND tenzor_allocator_sources allocator_mimalloc.cpp)
    message(STATUS "tenzor: the small arrays come from mimalloc ${mimalloc_VERSION} "
                   "(${TENZOR_MIMALLOC_PREFIX}), the others from the C library's malloc")
else()
    list(APPEND tenzor_allocator_sources allocator_system.cpp)
    message(STATUS "tenzor: the arrays come from the C library's malloc (${tenzor_allocator_reason})")
endif()

# For the benchmark harness, which reports what its build measured.
set(TENZOR_ALLOCATOR_IN_USE ${tenzor_allocator} CACHE INTERNAL "The allocator this build chose")
