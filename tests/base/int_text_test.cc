/*
 * Pins how text becomes 16-bit and 32-bit integers: how much of the text counts as the number, and
 * what becomes of a number too large for the type. decimalToInt16, decimalToInt and
 * readIntegerLiteral16 keep the low bits, while readCount16 reports the excess. The conversions
 * from text run from tables, with the text as the trace, and wrap16 is checked on plain numbers.
 */
#include "base/int_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace harrowix {
namespace {

struct DecimalCase {
  std::string text;
  // An int, so that one struct serves both the 16-bit and the 32-bit table.
  int expected;
};

TEST(IntTextTest, DecimalToInt16) {
  // Leading white space and one sign are passed over, then digits count up to the first other
  // character; without a digit the result is 0. Past the range the value wraps: 70000 - 65536 =
  // 4464, and -32769 + 65536 = 32767.
  const DecimalCase cases[] = {
      {"90", 90},
      {"0", 0},
      {"", 0},
      {"30abc", 30},
      {" -5", -5},
      {"+7", 7},
      {"-", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"/V", 0},
      {"abc", 0},
      {" \t\n\v\f\r12", 12},
      {"12 34", 12},
      {"007", 7},
      {"0x1F", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"-32769", 32767},
      {"65535", -1},
      {"65536", 0},
      {"70000", 4464},
      {"-70000", -4464},
      // Long digit strings keep the exact value modulo 65536.
      {"99999999999999999999", -1},
      {"-99999999999999999999", 1},
      {"123456789012345678901234567890", 2770},
      {std::string(40, '7'), 7281},
      {"1" + std::string(1000, '0'), 0},
      {"65536" + std::string(3000, 'x'), 0},
  };
  for (const DecimalCase& c : cases) {
    // Cut to 40 characters, since the longest text here has 3005.
    SCOPED_TRACE("\"" + c.text.substr(0, 40) + "\"");
    EXPECT_EQ(decimalToInt16(c.text), c.expected);
  }
}

TEST(IntTextTest, DecimalToInt) {
  // 99999999999 is 23 * 4294967296 + 1215752191, so the remainder is what stays in 32 bits.
  const DecimalCase cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
      {"-2147483648", -2147483647 - 1},
      {"4294967295", -1},
      {"4294967297", 1},
      {"99999999999", 1215752191},
      {" 70000x", 70000},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(decimalToInt(c.text), c.expected);
  }
}

struct CountCase {
  std::string text;
  int value;
  bool tooLarge;
  bool negative;
  bool textAfter;
  std::string digits;
};

// The command line's counts: the conversion of decimalToInt, but a value
// past 32767 is told, never wrapped; the wrap points of 16 and 32 bits and
// a long run of digits among them.
TEST(IntTextTest, ReadCount16) {
  // The limit holds for the digits without their sign, so -32768 is too large here although 16
  // bits can hold it. A number too large gives value 0. The digits come back without sign or
  // leading zeros, except that zeros alone leave one "0"; even a single space after them counts as
  // text after.
  const CountCase cases[] = {
      {"180", 180, false, false, false, "180"},
      {"+180", 180, false, false, false, "180"},
      {" \t180", 180, false, false, false, "180"},
      {"18O", 18, false, false, true, "18"},
      {"180 ", 180, false, false, true, "180"},
      {"-5", -5, false, true, false, "5"},
      {"32767", 32767, false, false, false, "32767"},
      {"0032767", 32767, false, false, false, "32767"},
      {"32768", 0, true, false, false, "32768"},
      {"-32768", 0, true, true, false, "32768"},
      {"65536", 0, true, false, false, "65536"},
      {"65537", 0, true, false, false, "65537"},
      {"4294967297", 0, true, false, false, "4294967297"},  // 1 modulo 2^32
      {"100000", 0, true, false, false, "100000"},
      {std::string(40, '9'), 0, true, false, false, std::string(40, '9')},
      {"000", 0, false, false, false, "0"},
      {"0abc", 0, false, false, true, "0"},
      {"", 0, false, false, false, ""},
      {"abc", 0, false, false, true, ""},
      {"-", 0, false, true, false, ""},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE("\"" + c.text.substr(0, 40) + "\"");
    const Count16 count = readCount16(c.text);
    EXPECT_EQ(count.value, c.value);
    EXPECT_EQ(count.tooLarge, c.tooLarge);
    EXPECT_EQ(count.negative, c.negative);
    EXPECT_EQ(count.textAfter, c.textAfter);
    EXPECT_EQ(std::string(count.digits), c.digits);
  }
}

struct LiteralCase {
  std::string text;
  bool read;
  int expected;
};

TEST(IntTextTest, ReadIntegerLiteral16) {
  // The prefix picks the base: 017 is 1 * 8 + 7 = 15, and 0x1F is 31. The low 16 bits are kept, so
  // 0xffff gives -1 and 0x123456789 gives 0x6789.
  const LiteralCase cases[] = {
      {"10", true, 10},
      {"0", true, 0},
      {"017", true, 15},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"0xffff", true, -1},
      {"0x10000", true, 0},
      {"-0x10", true, -16},
      {"+017", true, 15},
      {"-42", true, -42},
      {" \t\n42\n", true, 42},
      {"123abc", true, 123},
      {"0x1Fz", true, 31},
      // "0x" with no hexadecimal digit after it is the number 0.
      {"0x", true, 0},
      {"0xg", true, 0},
      // 8 is no octal digit: the number is the leading 0.
      {"08", true, 0},
      {"019", true, 1},
      {"70000", true, 4464},
      {"99999999999999999999", true, -1},
      {"0x123456789", true, 0x6789},
      {"0777777777777", true, -1},
      // No number at all.
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"- 5", false, 0},
      {"abc", false, 0},
      {"x1", false, 0},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // No row expects 12345, so a read that reports success without storing a number fails.
    int16_t value = 12345;
    EXPECT_EQ(readIntegerLiteral16(c.text, &value), c.read);
    // After a failed read, what value holds is left open.
    if (c.read) {
      EXPECT_EQ(value, c.expected);
    }
  }
}

TEST(IntTextTest, Wrap16) {
  EXPECT_EQ(wrap16(32767), 32767);
  EXPECT_EQ(wrap16(32768), -32768);
  EXPECT_EQ(wrap16(-1), -1);
  EXPECT_EQ(wrap16(-65537), -1);
  // 2^40 is a multiple of 65536, so its low 16 bits are all zero.
  EXPECT_EQ(wrap16(int64_t{1} << 40), 0);
  EXPECT_EQ(wrap16(INT64_MIN), 0);
  EXPECT_EQ(wrap16(INT64_MAX), -1);
}

}  // namespace
}  // namespace harrowix
