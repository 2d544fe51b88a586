// Walking files of fixed-length records and writing records, or bytes of
// them, in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "bbsfiles/record_view.h"

namespace harrowix {

// The text of a length-prefixed field at `offset` of a record: a length byte,
// then the characters. The length byte is signed, so 128 and above give empty
// text; a length beyond the field's capacity is taken as stored, but never
// reaches past the end of the record.
std::string copyLengthPrefixed(RecordView record, size_t offset);

// A walk reads blocks of whole records: the first of 8 KiB, each next one
// twice as large, up to 256 KiB (and at least one record), so a small file
// costs a small buffer and a large one a system call per 256 KiB.
constexpr size_t kFirstWalkBlock = 8 * 1024;
constexpr size_t kLargestWalkBlock = 256 * 1024;

class RecordFile;

// Visits one whole record, which lies from `positionBefore` up to
// `positionAfter` of the file. The record is handed out where it lies in the
// walk's block, not copied: a visitor that changes it copies it first. A
// write through writeRecordBytes during the visit shows in the view at once;
// the view is good until the visit returns, or until the visitor reads
// through readRecordAt or drops the read-ahead.
using RecordVisitor =
    std::function<void(RecordView record, int64_t positionBefore, int64_t positionAfter)>;

// Walks the file from its current position, visiting every whole record; a
// trailing remainder shorter than a record ends the walk unvisited. A failed
// read stops the run ("Error reading <name>!") once the whole records read
// before it have been visited.
void scanRecords(RecordFile& file, const RecordVisitor& visit);

// Reads the whole record at `position` into `record`, as the file holds it
// now; false when the file no longer holds it whole. A failed read stops the
// run. The walk's block is kept the same as the file: a block that holds the
// record takes the bytes read, and any other block gives way to the record
// (so the walk reads on from the file after it).
bool readRecordAt(RecordFile& file, int64_t position, std::vector<uint8_t>& record);

// Writes `n` bytes at `position`; a failed write stops with the file's
// save-failure message. Bytes the walk has read ahead are changed there too,
// so the walk hands out what the file holds.
void writeRecordBytes(RecordFile& file, const uint8_t* bytes, size_t n, int64_t position);

// Writes a changed record back whole at `position`, as writeRecordBytes.
void rewriteRecord(RecordFile& file, const std::vector<uint8_t>& record, int64_t position);

// An open file of records of one fixed size; `which` names it in its stops.
class RecordFile {
 public:
  RecordFile(std::unique_ptr<File> file, size_t recordSize, StopFile which)
      : file_(std::move(file)), recordSize_(recordSize), which_(which) {}
  File& file() { return *file_; }
  size_t recordSize() const { return recordSize_; }
  StopFile which() const { return which_; }
  void close() { file_->close(); }
  // Stops the run after a failed `op` on this file, with the file's path and
  // the error number of the failed call.
  [[noreturn]] void stop(StopOp op, StopSide side = StopSide::kAny) const {
    fatalStop({which_, op}, file_->path(), file_->lastError(), side);
  }
  // Forgets the records the walk has read ahead, so it reads on from the file
  // as it is now: for the walk's owner after a wait, when another program may
  // have changed the file.
  void dropReadAhead() {
    ahead_.length = 0;
    ahead_.reachesEnd = false;
  }
  // The `n` bytes at `position` as the walk's block holds them; nullptr when
  // the block does not hold all of them.
  const uint8_t* heldBytes(int64_t position, size_t n) const;

 private:
  friend void scanRecords(RecordFile& file, const RecordVisitor& visit);
  friend bool readRecordAt(RecordFile& file, int64_t position, std::vector<uint8_t>& record);
  friend void writeRecordBytes(RecordFile& file, const uint8_t* bytes, size_t n, int64_t position);

  // The block of the walk: `length` bytes of the file from `start` on.
  struct ReadAhead {
    int64_t start = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;  // its size is the largest block read so far
    bool reachesEnd = false;     // the block ends where the file ended
  };

  std::unique_ptr<File> file_;
  size_t recordSize_;
  StopFile which_;
  ReadAhead ahead_;
  // Where a read of the walk failed, and its error number; -1 while none
  // has. A dropped block is read again only up to there.
  int64_t failedAt_ = -1;
  int failedError_ = 0;
};

}  // namespace harrowix
