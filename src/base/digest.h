// Checksums and digests of byte strings: a CRC-32 guards each record of the
// undo journal against a torn or damaged write, and a 64-bit digest tells
// whether a user record is still what it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace harrowix {

// CRC-32 (the reflected polynomial 0xEDB88320); `crc` carries a running
// value over several calls, starting from 0.
uint32_t crc32(const uint8_t* bytes, size_t n, uint32_t crc = 0);

// A 64-bit digest that tells changed bytes apart (not against an adversary).
uint64_t digest64(const uint8_t* bytes, size_t n);

// The digest64 of `a` and of `b`, both `n` bytes long, for about the cost of
// one when they differ only late or in few words (a record before and after
// a change of one flag byte): the words both begin with are mixed once, the
// rest of the two side by side.
void digest64Pair(const uint8_t* a, const uint8_t* b, size_t n, uint64_t* digestA,
                  uint64_t* digestB);

}  // namespace harrowix
