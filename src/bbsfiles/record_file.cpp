/*
 * Walks fixed-length records through one read-ahead block and keeps that block in step with reads
 * and writes made at other positions. A walk tracks its own offset, so a visitor may move the
 * file's position by rewriting a record. Writes are copied into the part of the block they
 * overlap, while a single-record read either refreshes the block or replaces it. Failed calls end
 * the run, so callers handle just the end of the data.
 */
#include "bbsfiles/record_file.h"

#include <algorithm>

#include "bbsfiles/read_failure.h"

namespace harrowix {

std::string copyLengthPrefixed(RecordView record, size_t offset) {
  if (offset >= record.size()) return std::string();
  const auto length = static_cast<int8_t>(record[offset]);
  if (length <= 0) return std::string();
  // The length byte itself is not available text: at offset 7 of a 10-byte record two characters
  // remain, so a stored length of 5 gives 2.
  size_t available = record.size() - offset - 1;
  size_t n = static_cast<size_t>(length) < available ? static_cast<size_t>(length) : available;
  return std::string(reinterpret_cast<const char*>(record.data()) + offset + 1, n);
}

void scanRecords(RecordFile& file, const RecordVisitor& visit) {
  const size_t size = file.recordSize();
  const auto recordBytes = static_cast<int64_t>(size);
  RecordFile::ReadAhead& ahead = file.ahead_;
  int64_t position;
  if (!file.file().tell(&position)) file.stop(StopOp::kPosition, StopSide::kReading);
  file.dropReadAhead();
  // A failure noted by an earlier walk must not limit this one.
  file.failedAt_ = -1;
  size_t blockBytes = kFirstWalkBlock;
  for (;;) {
    const bool inBlock = position >= ahead.start &&
                         position + recordBytes <= ahead.start + static_cast<int64_t>(ahead.length);
    if (!inBlock) {
      // The whole records before a failed read are handed out first; the
      // record the failure cut short stops the walk.
      const bool failed = file.failedAt_ >= 0;
      // With 100-byte records and a failure at byte 250, the records at 0 and 100 are visited, and
      // the one at 200 stops the run because it would end at 300.
      if (failed && position + recordBytes > file.failedAt_)
        stopReading(file.which(), file.file().path(), file.failedError_);
      if (ahead.reachesEnd) return;
      // Rounds down to whole records, but never below one: 8192 bytes with 100-byte records become
      // 81 records, or 8100 bytes.
      size_t want = std::max<size_t>(1, blockBytes / size) * size;
      blockBytes = std::min(2 * blockBytes, kLargestWalkBlock);
      // At least one whole record lies before the failure here, as the check above has stopped the
      // run otherwise, so `want` cannot become zero.
      if (failed)
        want = std::min(want, static_cast<size_t>(file.failedAt_ - position) / size * size);
      if (ahead.bytes.size() < want) ahead.bytes.resize(want);
      // A rewrite moves the file's position; the block is read where it lies.
      if (!file.file().seek(position)) file.stop(StopOp::kPosition);
      const ReadResult got = file.file().read(ahead.bytes.data(), want);
      if (got.failed) {
        file.failedAt_ = position + static_cast<int64_t>(got.bytes);
        file.failedError_ = file.file().lastError();
      }
      if (got.bytes < size) {
        if (got.failed) stopReading(file.which(), file.file().path(), file.failedError_);
        return;
      }
      ahead.start = position;
      ahead.length = got.bytes;
      // A short read that did not fail means the file ended, which spares another read once the
      // block's whole records are used up.
      ahead.reachesEnd = !got.failed && got.bytes < want;
    }
    visit(RecordView(ahead.bytes.data() + (position - ahead.start), size), position,
          position + recordBytes);
    position += recordBytes;
  }
}

const uint8_t* RecordFile::heldBytes(int64_t position, size_t n) const {
  const bool held =
      position >= ahead_.start &&
      position + static_cast<int64_t>(n) <= ahead_.start + static_cast<int64_t>(ahead_.length);
  return held ? ahead_.bytes.data() + (position - ahead_.start) : nullptr;
}

void writeRecordBytes(RecordFile& file, const uint8_t* bytes, size_t n, int64_t position) {
  if (!file.file().seek(position)) file.stop(StopOp::kPosition);
  if (!file.file().write(bytes, n)) file.stop(StopOp::kWrite);
  // Keep the walk's block the same as the file.
  RecordFile::ReadAhead& ahead = file.ahead_;
  // Only the overlap is copied. For a write of 20 bytes at 90 and a block starting at 100, `from`
  // is 100 and the first 10 source bytes are skipped.
  const int64_t from = std::max(position, ahead.start);
  const int64_t to = std::min(position + static_cast<int64_t>(n),
                              ahead.start + static_cast<int64_t>(ahead.length));
  if (from < to) {
    std::copy(bytes + (from - position), bytes + (to - position),
              ahead.bytes.begin() + (from - ahead.start));
  }
}

void rewriteRecord(RecordFile& file, const std::vector<uint8_t>& record, int64_t position) {
  writeRecordBytes(file, record.data(), record.size(), position);
}

bool readRecordAt(RecordFile& file, int64_t position, std::vector<uint8_t>& record) {
  const size_t size = file.recordSize();
  record.resize(size);
  if (!file.file().seek(position)) file.stop(StopOp::kPosition);
  const ReadResult got = file.file().read(record.data(), size);
  if (got.failed) stopReading(file.which(), file.file().path(), file.file().lastError());
  if (got.bytes != size) {
    file.dropReadAhead();  // the file has changed: nothing held is sure
    return false;
  }
  RecordFile::ReadAhead& ahead = file.ahead_;
  // The replacement block holds this one record and makes no claim about the file's end, so the
  // walk reads again at its own position.
  if (file.heldBytes(position, size) == nullptr) {
    if (ahead.bytes.size() < size) ahead.bytes.resize(size);
    ahead.start = position;
    ahead.length = size;
    ahead.reachesEnd = false;
  }
  std::copy(record.begin(), record.end(), ahead.bytes.begin() + (position - ahead.start));
  return true;
}

}  // namespace harrowix
