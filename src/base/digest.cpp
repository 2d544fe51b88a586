#include "base/digest.h"

namespace harrowix {

namespace {

// Slicing-by-8: kCrc[0] is the byte-at-a-time table of the reflected
// polynomial; kCrc[k][b] is the CRC of byte b followed by k zero bytes, so
// eight table look-ups fold eight bytes at once.
struct CrcTables {
  uint32_t t[8][256];
};

constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables.t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = tables.t[k - 1][i];
      tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kCrc = makeCrcTables();

// Four and eight bytes as a little-endian word, at any alignment (the
// compiler makes each one load).
inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t loadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(loadLe32(p)) | static_cast<uint64_t>(loadLe32(p + 4)) << 32;
}

}  // namespace

uint32_t crc32(const uint8_t* bytes, size_t n, uint32_t crc) {
  const auto& t = kCrc.t;
  crc = ~crc;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t lo = loadLe32(bytes + i) ^ crc;
    const uint32_t hi = loadLe32(bytes + i + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; i < n; ++i)
    crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// digest64 in steps: the state after the length, after each word of eight
// bytes, after the tail of fewer than eight, and the final mixing.
inline uint64_t digestStart(size_t n) {
  return 0xcbf29ce484222325ull ^ (n * 0x9E3779B97F4A7C15ull);
}

inline uint64_t digestMix(uint64_t h, uint64_t word) {
  h ^= word;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 29);
}

inline uint64_t digestEnd(uint64_t h) {
  h ^= h >> 32;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// The `n` < 8 bytes as the low bytes of a little-endian word.
inline uint64_t loadTail(const uint8_t* p, size_t n) {
  uint64_t tail = 0;
  for (size_t b = 0; b < n; ++b)
    tail |= static_cast<uint64_t>(p[b]) << (8 * b);
  return tail;
}

}  // namespace

uint64_t digest64(const uint8_t* bytes, size_t n) {
  uint64_t h = digestStart(n);
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    h = digestMix(h, loadLe64(bytes + i));
  return digestEnd(digestMix(h, loadTail(bytes + i, n - i)));
}

void digest64Pair(const uint8_t* a, const uint8_t* b, size_t n, uint64_t* digestA,
                  uint64_t* digestB) {
  uint64_t h = digestStart(n);
  size_t i = 0;
  uint64_t wordA = 0;
  uint64_t wordB = 0;
  // The words both share are mixed once.
  for (; i + 8 <= n; i += 8) {
    wordA = loadLe64(a + i);
    wordB = loadLe64(b + i);
    if (wordA != wordB) break;
    h = digestMix(h, wordA);
  }
  // From the first word that differs on, the two run side by side.
  uint64_t hA = h;
  uint64_t hB = h;
  for (; i + 8 <= n; i += 8) {
    hA = digestMix(hA, loadLe64(a + i));
    hB = digestMix(hB, loadLe64(b + i));
  }
  *digestA = digestEnd(digestMix(hA, loadTail(a + i, n - i)));
  *digestB = digestEnd(digestMix(hB, loadTail(b + i, n - i)));
}

}  // namespace harrowix
