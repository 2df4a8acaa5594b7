# Who serves the program's new[] and delete[], above all the tensor's rows,
# chosen once here:
#
#   -D TENZOR_ALLOCATOR=auto      mimalloc where it is found, else the system's (default)
#   -D TENZOR_ALLOCATOR=mimalloc  mimalloc, or a configure error without it
#   -D TENZOR_ALLOCATOR=system    the C library's malloc
#
# With mimalloc the arrays of up to 128 bytes come from it and the larger
# ones from glibc's malloc (tensor/allocator_mimalloc.cpp): a row of one
# double takes 8 bytes there, where glibc's malloc takes 32, and comes and
# goes in a fraction of the time.  The sanitizer and fuzz builds keep the
# system allocator whatever is asked for, so that the sanitizers and
# valgrind see every block; so does Windows, where there is no mimalloc to
# link against from Debian's MinGW packages.
#
# Sets tenzor_allocator (mimalloc or system) and tenzor_allocator_sources,
# the files of tensor/ that route the allocations and know their cost.

set(TENZOR_ALLOCATOR auto CACHE STRING "Allocator of the program's arrays: auto, mimalloc or system")
set_property(CACHE TENZOR_ALLOCATOR PROPERTY STRINGS auto mimalloc system)
if(NOT TENZOR_ALLOCATOR MATCHES "^(auto|mimalloc|system)$")
    message(FATAL_ERROR "TENZOR_ALLOCATOR is \"${TENZOR_ALLOCATOR}\"; use auto, mimalloc or system")
endif()

set(tenzor_allocator_reason "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR TENZOR_BUILD_FUZZERS)
    set(tenzor_allocator system)
    set(tenzor_allocator_reason "the sanitizers watch the system allocator")
elseif(WIN32)
    if(TENZOR_ALLOCATOR STREQUAL "mimalloc")
        message(FATAL_ERROR "TENZOR_ALLOCATOR=mimalloc: there is no mimalloc for Windows builds")
    endif()
    set(tenzor_allocator system)
elseif(TENZOR_ALLOCATOR STREQUAL "system")
    set(tenzor_allocator system)
    set(tenzor_allocator_reason "as asked")
else()
    if(TENZOR_ALLOCATOR STREQUAL "mimalloc")
        find_package(mimalloc 2.0 CONFIG REQUIRED)
    else()
        find_package(mimalloc 2.0 CONFIG QUIET)
    endif()
    if(mimalloc_FOUND AND TARGET mimalloc)
        set(tenzor_allocator mimalloc)
    else()
        set(tenzor_allocator system)
        set(tenzor_allocator_reason
            "mimalloc was not found; on Debian: apt-get install libmimalloc-dev")
    endif()
endif()

if(WIN32)
    set(tenzor_allocator_sources system_heap_windows.cpp)
else()
    set(tenzor_allocator_sources system_heap_glibc.cpp)
endif()
if(tenzor_allocator STREQUAL "mimalloc")
    list(APPEND tenzor_allocator_sources allocator_mimalloc.cpp)
    message(STATUS "tenzor: the small arrays come from mimalloc ${mimalloc_VERSION}, the others from the system allocator")
else()
    list(APPEND tenzor_allocator_sources allocator_system.cpp)
    if(tenzor_allocator_reason STREQUAL "")
        message(STATUS "tenzor: the arrays come from the system allocator")
    else()
        message(STATUS "tenzor: the arrays come from the system allocator (${tenzor_allocator_reason})")
    endif()
endif()

# For the benchmark harness, which reports what its build measured.
set(TENZOR_ALLOCATOR_IN_USE ${tenzor_allocator} CACHE INTERNAL "The allocator this build chose")
