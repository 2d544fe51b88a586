// The bytes of one record where they already lie (a walk's block, a vector),
// read without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harrowix {

// A view of `size()` bytes it does not own: it is good only while those bytes
// stay where they are (for a walk's record, during the visit).
class RecordView {
 public:
  RecordView(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  // A whole record held in a vector, viewed as it is.
  RecordView(const std::vector<uint8_t>& record) : bytes_(record.data()), size_(record.size()) {}

  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  const uint8_t* begin() const { return bytes_; }
  const uint8_t* end() const { return bytes_ + size_; }
  // The first `n` bytes (all of them when there are fewer).
  RecordView first(size_t n) const { return RecordView(bytes_, n < size_ ? n : size_); }
  // A copy to change, for a record about to be written back.
  std::vector<uint8_t> copy() const { return std::vector<uint8_t>(begin(), end()); }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

}  // namespace harrowix
