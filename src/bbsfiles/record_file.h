// Walking files of fixed-length records and rewriting single records in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"

namespace harrowix {

// The text of a length-prefixed field at `offset` of a record: a length byte,
// then the characters. The length byte is signed, so 128 and above give empty
// text; a length beyond the field's capacity is taken as stored, but never
// reaches past the end of the record.
std::string copyLengthPrefixed(const std::vector<uint8_t>& record, size_t offset);

// The messages of a failed position query and positioning, in every file.
extern const char kGetMarkerFailed[];
extern const char kSetMarkerFailed[];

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
  [[noreturn]] void stop(const std::string& message, StopOp op) const {
    fatalStop(message, {which_, op}, file_->path(), file_->lastError());
  }

 private:
  std::unique_ptr<File> file_;
  size_t recordSize_;
  StopFile which_;
};

using RecordVisitor = std::function<void(std::vector<uint8_t>& record, int64_t positionBefore,
                                         int64_t positionAfter)>;

// Walks the file from its current position, visiting every whole record; a
// trailing remainder shorter than a record ends the walk unvisited.
void scanRecords(RecordFile& file, const RecordVisitor& visit);

// Writes a changed record back where it was read and restores the walking
// position, so the walk goes on with the next record.
void rewriteRecord(RecordFile& file, const std::vector<uint8_t>& record, int64_t positionBefore,
                   int64_t positionAfter, const std::string& saveFailureMessage);

}  // namespace harrowix
