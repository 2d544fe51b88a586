// Writing back only the bytes of records that a change alters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbsfiles/record_file.h"

namespace harrowix {

// Writes only the bytes of a store that a change alters: the caller gives
// each record, or part of one, before and after the change; each run of
// bytes that differ is written with one write, in the order given, and a
// byte that already holds its value is not written. A store that was given
// bytes but changes none of them writes one of them unchanged (the first
// given), so the file gets a new modification time exactly when rewriting
// the records whole would give it one.
class ChangedBytesWriter {
 public:
  explicit ChangedBytesWriter(RecordFile& file) : file_(file) {}
  // `size` bytes at `position`: `before` as the file holds them, `after` as
  // the change leaves them.
  void write(int64_t position, const uint8_t* before, const uint8_t* after, size_t size);
  // Ends the store with the one unchanged byte when nothing was written.
  void finish();
  // Whether the store has written to the file.
  bool wrote() const { return wrote_; }

 private:
  RecordFile& file_;
  bool given_ = false;
  bool wrote_ = false;
  int64_t firstPosition_ = 0;  // the first byte given, and its value
  uint8_t firstByte_ = 0;
};

// `size` bytes at `position`, given before and after the change (a record,
// or the part of it the change may touch), written as a store of their own.
void writeChangedBytes(RecordFile& file, int64_t position, const uint8_t* before,
                       const uint8_t* after, size_t size);

// `record` written back at `position` as writeChangedBytes does, against the
// file's bytes there as the walk's block holds them (see readRecordAt); the
// whole record when the block does not hold it.
void rewriteChangedBytes(RecordFile& file, const std::vector<uint8_t>& record, int64_t position);

}  // namespace harrowix
