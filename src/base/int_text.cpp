#include "base/int_text.h"

namespace harrowix {

int16_t wrap16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

namespace {

// True for tab, line feed, vertical tab, form feed, carriage return and blank.
bool isConversionSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space and an optional sign; returns the index of the first digit
// candidate and sets *negative.
size_t skipSpaceAndSign(std::string_view text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && isConversionSpace(text[i]))
    ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

int digitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  return v < base ? v : -1;
}

// Accumulates digits of the given base modulo 2^32; unsigned arithmetic keeps
// long digit strings defined.
uint32_t accumulate(std::string_view text, size_t i, int base, size_t* end) {
  uint32_t value = 0;
  while (i < text.size()) {
    int d = digitValue(text[i], base);
    if (d < 0) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    ++i;
  }
  *end = i;
  return value;
}

int32_t signedFrom(uint32_t magnitude, bool negative) {
  uint32_t v = negative ? 0u - magnitude : magnitude;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t decimalToInt(std::string_view text) {
  bool negative;
  size_t i = skipSpaceAndSign(text, &negative);
  size_t end;
  return signedFrom(accumulate(text, i, 10, &end), negative);
}

int16_t decimalToInt16(std::string_view text) {
  return wrap16(decimalToInt(text));
}

Count16 readCount16(std::string_view text) {
  Count16 count;
  size_t i = skipSpaceAndSign(text, &count.negative);
  const size_t first = i;
  while (i < text.size() && text[i] == '0')
    ++i;
  size_t end;
  const uint32_t magnitude = accumulate(text, i, 10, &end);
  count.textAfter = end < text.size();
  if (end == first) return count;
  count.digits = end == i ? text.substr(end - 1, 1) : text.substr(i, end - i);
  // More than five significant digits never fit; accumulate() wraps.
  count.tooLarge = count.digits.size() > 5 || magnitude > 32767;
  if (!count.tooLarge) count.value = wrap16(signedFrom(magnitude, count.negative));
  return count;
}

bool IntegerLiteralReader::take(char c) {
  switch (state_) {
    case State::kSpace:
      if (isConversionSpace(c)) return true;
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = State::kSign;
        return true;
      }
      return firstDigit(c);
    case State::kSign:
      return firstDigit(c);
    case State::kZero:
      // "0x" counts as hexadecimal only when a hexadecimal digit follows; else
      // the number is the 0 read so far.
      if (c == 'x' || c == 'X') {
        state_ = State::kZeroX;
        return true;
      }
      base_ = 8;
      state_ = State::kDigits;
      return digit(c);
    case State::kZeroX:
      base_ = 16;
      state_ = State::kDigits;
      return digit(c);
    case State::kDigits:
      return digit(c);
    case State::kDone:
      break;
  }
  return false;
}

bool IntegerLiteralReader::value(int16_t* out) const {
  if (!found_) return false;
  *out = wrap16(signedFrom(magnitude_, negative_));
  return true;
}

bool IntegerLiteralReader::firstDigit(char c) {
  if (digitValue(c, 10) < 0) {
    state_ = State::kDone;
    return false;
  }
  found_ = true;
  if (c == '0') {
    state_ = State::kZero;
    return true;
  }
  state_ = State::kDigits;
  return digit(c);
}

bool IntegerLiteralReader::digit(char c) {
  const int d = digitValue(c, base_);
  if (d < 0) {
    state_ = State::kDone;
    return false;
  }
  // Modulo 2^32: unsigned arithmetic keeps long digit strings defined.
  magnitude_ = magnitude_ * static_cast<uint32_t>(base_) + static_cast<uint32_t>(d);
  return true;
}

bool readIntegerLiteral16(std::string_view text, int16_t* value) {
  IntegerLiteralReader reader;
  for (char c : text) {
    if (!reader.take(c)) break;
  }
  return reader.value(value);
}

}  // namespace harrowix
