// The program's new[] and delete[]: its arrays come from the program's
// arena.  The forms its arrays use are defined here, the nothrow new[] and
// delete[]; the C++ library's own arrays, which its throwing new[] takes
// with the scalar new, go back the same way, as the arena knows them for
// none of its own.  The throwing new[] is defined too, as the library's
// own, so that a sanitizer that watches its own new[] sees the scalar new
// that the scalar delete gives back.  The build for valgrind leaves this
// file out, so that valgrind sees every array as a block of the C
// library's.
#include "memory/arena.h"

#include <cstddef>
#include <new>

void* operator new[](size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return arena_allocate(&program_arena, size);
}

// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void* operator new[](size_t size) {
    return ::operator new(size);
}

// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads)
void operator delete[](void* array) noexcept {
    if (array != nullptr && !arena_release(&program_arena, array))
        ::operator delete(array);
}

void operator delete[](void* array, size_t /*unused*/) noexcept {
    operator delete[](array);
}
