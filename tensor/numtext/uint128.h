// The unsigned 128-bit integer of GCC and clang, which holds the product of
// two 64-bit words exactly.
#ifndef TENZOR_NUMTEXT_UINT128_H
#define TENZOR_NUMTEXT_UINT128_H

__extension__ typedef unsigned __int128 uint128;

#endif
