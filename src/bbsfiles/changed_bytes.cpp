#include "bbsfiles/changed_bytes.h"

#include <cstring>

namespace harrowix {

void ChangedBytesWriter::write(int64_t position, const uint8_t* before, const uint8_t* after,
                               size_t size) {
  if (size == 0) return;
  if (!given_) {
    given_ = true;
    firstPosition_ = position;
    firstByte_ = after[0];
  }
  size_t i = 0;
  while (i < size) {
    // Equal bytes are passed over a word at a time: a record of 2 KiB
    // changes in one byte.
    while (i + 8 <= size && std::memcmp(before + i, after + i, 8) == 0)
      i += 8;
    if (i == size) break;
    if (before[i] == after[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < size && before[end] != after[end])
      ++end;
    writeRecordBytes(file_, after + i, end - i, position + static_cast<int64_t>(i));
    wrote_ = true;
    i = end;
  }
}

void ChangedBytesWriter::finish() {
  if (!given_ || wrote_) return;
  writeRecordBytes(file_, &firstByte_, 1, firstPosition_);
  wrote_ = true;
}

void writeChangedBytes(RecordFile& file, int64_t position, const uint8_t* before,
                       const uint8_t* after, size_t size) {
  ChangedBytesWriter writer(file);
  writer.write(position, before, after, size);
  writer.finish();
}

void rewriteChangedBytes(RecordFile& file, const std::vector<uint8_t>& record, int64_t position) {
  const uint8_t* held = file.heldBytes(position, record.size());
  if (held == nullptr) {
    rewriteRecord(file, record, position);
    return;
  }
  // Each write changes the block only where the writer has compared it
  // already, so the block itself serves as the bytes before.
  writeChangedBytes(file, position, held, record.data(), record.size());
}

}  // namespace harrowix
