#include "base/digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harrowix {
namespace {

// The CRC-32 one bit at a time, straight from the reflected polynomial.
uint32_t bitwiseCrc32(const uint8_t* bytes, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// Bytes that differ in every position, so a byte taken from the wrong lane
// of a word changes the result.
std::vector<uint8_t> patterned(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

TEST(Crc32Test, KnownCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  const std::vector<uint8_t> zeros(32, 0);
  EXPECT_EQ(crc32(zeros.data(), zeros.size()), 0x190A55ADu);
}

// Every length from 0 to 17 at every start within a word, each input ending
// where its allocation ends, so a read past the end is caught by ASan.
TEST(Crc32Test, MatchesTheBitwiseCrcForShortLengthsAtEveryAlignment) {
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; n <= 17; ++n) {
      SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(n));
      const std::vector<uint8_t> buffer =
          patterned(start + n, static_cast<uint32_t>(n * 8 + start));
      const uint8_t* bytes = buffer.data() + start;
      EXPECT_EQ(crc32(bytes, n), bitwiseCrc32(bytes, n));
    }
  }
}

TEST(Crc32Test, MatchesTheBitwiseCrcOnALongBufferAndEdgeBytes) {
  for (size_t start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    const std::vector<uint8_t> buffer = patterned(start + 100003, 7);
    EXPECT_EQ(crc32(buffer.data() + start, 100003), bitwiseCrc32(buffer.data() + start, 100003));
  }
  // Every byte value in every lane of a word.
  for (uint32_t value : {0x00u, 0x01u, 0x80u, 0xFFu}) {
    std::vector<uint8_t> bytes(24, static_cast<uint8_t>(value));
    for (size_t lane = 0; lane < bytes.size(); ++lane) {
      bytes[lane] ^= 0x5A;
      EXPECT_EQ(crc32(bytes.data(), bytes.size()), bitwiseCrc32(bytes.data(), bytes.size()))
          << "value " << value << ", lane " << lane;
      bytes[lane] ^= 0x5A;
    }
  }
}

// A running value carried over calls gives the CRC of the whole, wherever
// the cut falls, also within a word.
TEST(Crc32Test, ARunningValueOverSeveralCallsGivesTheWholesCrc) {
  const std::vector<uint8_t> bytes = patterned(41, 3);
  const uint32_t whole = bitwiseCrc32(bytes.data(), bytes.size());
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const uint32_t first = crc32(bytes.data(), cut);
    EXPECT_EQ(crc32(bytes.data() + cut, bytes.size() - cut, first), whole);
  }
}

// The digests the undo journal keeps of user records: their values never
// change, or a journal written before would no longer know its records.
TEST(Digest64Test, ValuesStayAsJournalsKeepThem) {
  const std::string check = "123456789";
  EXPECT_EQ(digest64(nullptr, 0), 0x52df7bdd1f7f2bb9ull);
  EXPECT_EQ(digest64(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0x086169cdcaed5f25ull);
  struct Case {
    size_t n;
    uint64_t digest;
  };
  const Case cases[] = {{1, 0x49f6fb24aa86c97cull},
                        {8, 0xa97217de9dbb83b9ull},
                        {15, 0x81445a84f63efc07ull},
                        {16, 0xbb3940d2cdddc9c8ull},
                        {2211, 0x52223b5a2067a70full}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::vector<uint8_t> bytes = patterned(c.n, 5);
    EXPECT_EQ(digest64(bytes.data(), c.n), c.digest);
  }
}

// The pair gives each string the digest64 of its own, wherever the two
// first differ (not at all, in the first word, at a word's edge, in the
// tail, in every word) and at every length around the word size; each input
// ends where its allocation ends, so a read past it is caught by ASan.
TEST(Digest64Test, APairGivesEachStringItsOwnDigest) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15},
                         size_t{16}, size_t{17}, size_t{2211}}) {
    const std::vector<uint8_t> a = patterned(n, static_cast<uint32_t>(n));
    std::vector<size_t> changedAt = {0, 7, 8, n / 2, n - 1, n};  // n: none changed
    for (const size_t at : changedAt) {
      if (at > n) continue;
      for (const bool everyWord : {false, true}) {
        SCOPED_TRACE("length " + std::to_string(n) + ", changed from " + std::to_string(at) +
                     (everyWord ? " in every word" : ""));
        std::vector<uint8_t> b = a;
        for (size_t i = at; i < n; i += everyWord ? 8 : n)
          b[i] ^= 0x02;
        uint64_t digestA = 0, digestB = 0;
        digest64Pair(a.data(), b.data(), n, &digestA, &digestB);
        EXPECT_EQ(digestA, digest64(a.data(), n));
        EXPECT_EQ(digestB, digest64(b.data(), n));
        if (at < n) {
          EXPECT_NE(digestA, digestB);
        }
      }
    }
  }
}

}  // namespace
}  // namespace harrowix
