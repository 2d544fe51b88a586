// The numbers, strings and byte strings of the journal's payloads, written
// and read as journal_format.h gives them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/journal_frame.h"
#include "bbsfiles/layouts.h"

namespace harrowix {

// Builds one payload.
class PayloadWriter {
 public:
  void reserve(size_t n) { bytes_.reserve(n); }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void raw(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  // Strings longer than their length field can give are cut there.
  void str8(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    u8(static_cast<uint8_t>(n));
    raw(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  void str16(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 65535);
    u16(static_cast<uint16_t>(n));
    raw(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  void blob(const std::vector<uint8_t>& b) {
    u32(static_cast<uint32_t>(b.size()));
    raw(b.data(), b.size());
  }
  // The whole record: the payload in its frame.
  std::vector<uint8_t> record(RecordType type) const {
    return frameRecord(type, {bytes_.data(), bytes_.size()});
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads one payload; every read past its end fails the whole payload.
class PayloadReader {
 public:
  explicit PayloadReader(ByteView payload) : p_(payload.data), n_(payload.size) {}
  // Whether every read succeeded and the payload was read to its end.
  bool done() const { return ok_ && at_ == n_; }
  uint8_t u8() { return take(1) ? p_[at_ - 1] : 0; }
  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>(p_[at_ - 2] | (p_[at_ - 1] << 8));
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  // A user's number: records 0 and 1 of users.dat hold no user, so a
  // number below the first user fails the payload.
  int16_t user() {
    const int16_t n = i16();
    if (n < user::kFirstExamined) ok_ = false;
    return n;
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
  }
  uint64_t u64() {
    const uint64_t low = u32();
    return low | (static_cast<uint64_t>(u32()) << 32);
  }
  void raw(uint8_t* out, size_t n) {
    if (take(n)) std::copy(p_ + at_ - n, p_ + at_, out);
  }
  std::string str8() { return str(u8()); }
  std::string str16() { return str(u16()); }
  std::vector<uint8_t> blob() {
    const uint32_t n = u32();
    if (!take(n)) return {};
    return std::vector<uint8_t>(p_ + at_ - n, p_ + at_);
  }
  // A count of items of at least `itemSize` bytes each, refused when the
  // payload cannot hold them, so a damaged count cannot make a huge vector.
  uint32_t count(size_t itemSize) {
    const uint32_t n = u32();
    if (!ok_ || static_cast<uint64_t>(n) * itemSize > n_ - at_) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  std::string str(size_t n) {
    if (!take(n)) return std::string();
    return std::string(reinterpret_cast<const char*>(p_ + at_ - n), n);
  }
  bool take(size_t n) {
    if (!ok_ || n > n_ - at_) return ok_ = false;
    at_ += n;
    return true;
  }

  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace harrowix
