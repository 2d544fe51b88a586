/*
 * Checks decodeInt16 and encodeInt16 against one table of values and their bytes, used in both
 * directions, so a byte order swapped in both functions alike still fails. A last test takes all
 * 65536 byte pairs through a decode and an encode.
 */
#include "base/coding.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace harrowix {
namespace {

// Board numbers are stored low byte first, as two's complement 16-bit values.
struct Encoded {
  int16_t value;
  uint8_t low;
  uint8_t high;
};

constexpr Encoded kCases[] = {
    {0, 0x00, 0x00},   {1, 0x01, 0x00},      {120, 0x78, 0x00},    {255, 0xFF, 0x00},
    {256, 0x00, 0x01}, {0x1234, 0x34, 0x12}, {32767, 0xFF, 0x7F},  {-1, 0xFF, 0xFF},
    {-2, 0xFE, 0xFF},  {-256, 0x00, 0xFF},   {-32768, 0x00, 0x80}, {-32767, 0x01, 0x80},
};

TEST(CodingTest, DecodesLowByteFirstAsSigned) {
  for (const Encoded& c : kCases) {
    SCOPED_TRACE(c.value);
    const uint8_t bytes[2] = {c.low, c.high};
    EXPECT_EQ(decodeInt16(bytes), c.value);
  }
}

TEST(CodingTest, EncodesLowByteFirstAndTouchesOnlyTwoBytes) {
  for (const Encoded& c : kCases) {
    SCOPED_TRACE(c.value);
    uint8_t bytes[4] = {0xA5, 0x5A, 0xC3, 0x3C};
    // The target starts one byte in, so a write before or past the two bytes alters the guard at
    // index 0 or 3.
    encodeInt16(bytes + 1, c.value);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[1], c.low);
    EXPECT_EQ(bytes[2], c.high);
    EXPECT_EQ(bytes[3], 0x3C);
  }
}

TEST(CodingTest, EveryPairOfBytesSurvivesDecodeThenEncode) {
  for (int low = 0; low < 256; ++low) {
    for (int high = 0; high < 256; ++high) {
      const uint8_t in[2] = {static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
      uint8_t out[2] = {0, 0};
      encodeInt16(out, decodeInt16(in));
      ASSERT_EQ(out[0], in[0]);
      ASSERT_EQ(out[1], in[1]);
      // The cast removes the sign: bytes 0x00 0x80 decode to -32768, which becomes 32768, or 0 +
      // 256 * 128.
      ASSERT_EQ(static_cast<uint16_t>(decodeInt16(in)), low + 256 * high);
    }
  }
}

}  // namespace
}  // namespace harrowix
