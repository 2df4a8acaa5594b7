# The Linux program is one file that runs wherever it is copied, on any
# x86-64 Linux since kernel 3.2: the C and C++ runtimes are linked into
# it, and it loads no library.  It is a static
# position-independent executable where the toolchain makes one, so that
# its addresses still differ from run to run; else a plain static one.
# The program needs nothing that a static C library has to load at run
# time (no user or host names, no character set conversion, no locale but
# "C"), and the link fails on a warning that it would.
#
#   -D TENZOR_STATIC_PROGRAM=OFF  links the program against the shared
#                                 libraries, as the memcheck build does
#                                 for valgrind, which cannot watch the
#                                 blocks of a static program
#
# The sanitizer and fuzz builds link as usual; the Windows build is
# static already (cmake/mingw-w64.cmake).  Sets tenzor_static_link_options,
# the link options of the program.

option(TENZOR_STATIC_PROGRAM "Link the Linux program statically, into one file" ON)

set(tenzor_static_link_options)
if(WIN32 OR NOT TENZOR_STATIC_PROGRAM)
    set(tenzor_static_program OFF)
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR TENZOR_BUILD_FUZZERS)
    set(tenzor_static_program OFF)
    message(STATUS "tenzor: the program is linked against the shared libraries (the sanitizers need them)")
else()
    set(tenzor_static_program ON)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -static-pie tenzor_static_pie_links)
    if(tenzor_static_pie_links)
        set(tenzor_static_link_options -static-pie)
    else()
        set(tenzor_static_link_options -static)
    endif()
    list(APPEND tenzor_static_link_options -Wl,--fatal-warnings)
    message(STATUS "tenzor: the program is linked statically (${tenzor_static_link_options})")
endif()
