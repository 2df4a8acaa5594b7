// What the few places that must know learn of the sanitizer the build runs
// under: the arena tells AddressSanitizer which of its bytes are handed
// out, and the worker thread's stack is as large as ThreadSanitizer needs.
// Elsewhere these are constants and calls that do nothing.
#ifndef TENZOR_PLATFORM_SANITIZERS_H
#define TENZOR_PLATFORM_SANITIZERS_H

#include <cstddef>

// GCC says which sanitizer it builds for by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TENZOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TENZOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TENZOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TENZOR_THREAD_SANITIZER 1
#endif
#endif

#if defined(TENZOR_THREAD_SANITIZER)
constexpr bool thread_sanitizer_watches = true;
#else
constexpr bool thread_sanitizer_watches = false;
#endif

// forbid_bytes tells AddressSanitizer that the size bytes at start may not
// be touched: a read or a write of them is reported until allow_bytes.
#if defined(TENZOR_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
constexpr bool address_sanitizer_watches = true;
inline void forbid_bytes(const void* start, size_t size) {
    __asan_poison_memory_region(start, size);
}
inline void allow_bytes(const void* start, size_t size) {
    __asan_unpoison_memory_region(start, size);
}
#else
constexpr bool address_sanitizer_watches = false;
inline void forbid_bytes(const void* /*start*/, size_t /*size*/) {}
inline void allow_bytes(const void* /*start*/, size_t /*size*/) {}
#endif

#endif
