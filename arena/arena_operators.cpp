// The program's new[] and delete[]: its arrays come from the program's
// arena.  Only the forms its arrays use are defined here, the nothrow
// new[] and delete[]; the C++ library's own arrays, which its throwing
// new[] takes with the scalar new, go back the same way, as the arena
// knows them for none of its own.  The builds for the sanitizers and
// valgrind leave this file out, so that they see every array as a block
// of the C library's.
#include "arena/arena.h"

#include <cstddef>
#include <new>

void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return arena_allocate(&program_arena, size);
}

// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete[](void* array) noexcept {
    if (array != nullptr && !arena_release(&program_arena, array))
        ::operator delete(array);
}

void operator delete[](void* array, size_t /*unused*/) noexcept {
    operator delete[](array);
}
