// Little-endian encoding of the 16-bit numbers stored in the board's records.
#pragma once

#include <cstdint>

namespace harrowix {

inline int16_t decodeInt16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void encodeInt16(uint8_t* p, int16_t value) {
  const auto v = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace harrowix
