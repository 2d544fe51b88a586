// Integer conversions of the texts the program reads: command-line numbers,
// stored date parts and the last-run file. Each is defined for every input,
// however long, and never overflows. The board's numbers are 16-bit, and a
// value too large for them is taken modulo 65536 as the board's own code took
// it, where strtol would saturate at its limit instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace harrowix {

// Decimal conversion in the manner of atoi: leading white space is skipped, an
// optional sign is taken, then digits up to the first other character; no digit
// gives 0. The result is the exact value modulo 2^32, read as signed.
int32_t decimalToInt(std::string_view text);

// The same conversion held in 16 bits: the exact value modulo 65536, read as
// signed, so "70000" gives 4464.
int16_t decimalToInt16(std::string_view text);

// A count on the command line (<days>, /D#) read by the conversion of
// decimalToInt, told in full: a value above the 16 bits' 32767 is refused by
// the caller rather than wrapped, and text after the digits can be shown.
struct Count16 {
  int16_t value = 0;        // the value; 0 when it is too large
  bool tooLarge = false;    // the digits give more than 32767, with or without a sign
  bool negative = false;    // a minus sign came before the digits
  bool textAfter = false;   // characters follow the digits (or stand where they should)
  std::string_view digits;  // the digits as written, without leading zeros ("0" for zeros)
};
Count16 readCount16(std::string_view text);

// Reads an integer the way integer literals are written: after white space and
// an optional sign, hexadecimal after 0x or 0X, octal after a leading 0, decimal
// otherwise. The value is held in 16 bits (modulo 65536, read as signed).
// Returns false when no number can be read; anything after the number is ignored.
bool readIntegerLiteral16(std::string_view text, int16_t* value);

// The same reading one character at a time, so a text of any length (white
// space before the number, digits of the number) costs no memory.
class IntegerLiteralReader {
 public:
  // Takes the next character; false once the literal has ended (the
  // character is not part of it, and nothing more is taken).
  bool take(char c);
  // The value read so far; false when no number was found.
  bool value(int16_t* out) const;

 private:
  enum class State { kSpace, kSign, kZero, kZeroX, kDigits, kDone };
  bool firstDigit(char c);
  bool digit(char c);

  State state_ = State::kSpace;
  bool negative_ = false;
  bool found_ = false;
  int base_ = 10;
  uint32_t magnitude_ = 0;
};

// Narrows a wider value to 16 bits, modulo 65536, read as signed.
int16_t wrap16(int64_t value);

}  // namespace harrowix
