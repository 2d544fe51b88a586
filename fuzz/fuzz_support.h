// What both fuzz targets share: the reader that turns the input into values,
// the filler of board files, and the checks that a board changed only in the
// bytes the programs own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boardwriter/board_writer.h"

namespace harrowix::fuzzing {

using boardwriter::Bytes;

// Reads the input front to back; past its end every value is 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return word() | (static_cast<uint32_t>(word()) << 16); }
  int below(int n) { return n <= 0 ? 0 : word() % n; }
  std::string text(size_t maxLength) {
    size_t n = static_cast<size_t>(below(static_cast<int>(maxLength) + 1));
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += static_cast<char>(byte());
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Writes the values InputReader reads, in its order: the seed corpus's
// generator makes its inputs with it.
class InputWriter {
 public:
  void byte(uint8_t v) { bytes_.push_back(v); }
  void word(uint16_t v) {
    byte(static_cast<uint8_t>(v));
    byte(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    word(static_cast<uint16_t>(v));
    word(static_cast<uint16_t>(v >> 16));
  }
  // The value `below(n)` reads back, for 0 <= v < n.
  void below(int v) { word(static_cast<uint16_t>(v)); }
  void text(const std::string& s) {
    below(static_cast<int>(s.size()));
    for (char c : s)
      byte(static_cast<uint8_t>(c));
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// `size` bytes of filler, the same for the same salt.
Bytes filled(size_t size, uint32_t salt);

// The file's bytes; none when it cannot be read.
Bytes readWhole(const std::string& path);

// Aborts with `what` on standard error when `ok` is false: a finding.
void check(bool ok, const char* what);

// Every byte that differs must be one the program owns (`owned` of its
// field, the byte before and after), in a whole record from `firstRecord`
// on; the file keeps its length.
using OwnedByte = bool (*)(size_t field, uint8_t was, uint8_t is);
void checkOwnedChanges(const Bytes& before, const Bytes& after, size_t recordSize,
                       size_t firstRecord, OwnedByte owned, const char* what);

// The bytes a run changes: the protection and deletion bits set, a mail
// header's deletion mark set, a short message emptied.
bool ownedUserByte(size_t field, uint8_t was, uint8_t is);
bool ownedMailByte(size_t field, uint8_t was, uint8_t is);
bool ownedShortMessageByte(size_t field, uint8_t was, uint8_t is);

// Whether every whole entry of `fewer` is one of `whole`, in the same order.
bool entriesInOrder(const Bytes& fewer, const Bytes& whole, size_t entrySize);

// The index is left alone, or the new one holds whole entries of the old
// one, in their order.
void checkIndex(const Bytes& before, const Bytes& after);

}  // namespace harrowix::fuzzing
