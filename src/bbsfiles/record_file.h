// Walking files of fixed-length records and rewriting single records in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/env.h"

namespace harrowix {

// The text of a length-prefixed field at `offset` of a record: a length byte,
// then the characters. The length byte is signed, so 128 and above give empty
// text; a length beyond the field's capacity is taken as stored, but never
// reaches past the end of the record.
std::string copyLengthPrefixed(const std::vector<uint8_t>& record, size_t offset);

// An open file of records of one fixed size.
class RecordFile {
 public:
  RecordFile(std::unique_ptr<File> file, size_t recordSize)
      : file_(std::move(file)), recordSize_(recordSize) {}
  File& file() { return *file_; }
  size_t recordSize() const { return recordSize_; }
  void close() { file_->close(); }

 private:
  std::unique_ptr<File> file_;
  size_t recordSize_;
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
