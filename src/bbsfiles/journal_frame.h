// The framing of the undo journal (journal_format.h): the file header, a
// writer that frames one payload, and a reader that splits the bytes after
// the file header into frames. Neither knows what a record means: the reader
// is told which shapes of payload the records have (RecordRules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbsfiles/journal_format.h"

namespace harrowix {

// The bytes of a record's payload.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The file header of a new journal.
std::vector<uint8_t> journalFileHeader();

enum class FileHeaderCheck {
  kSound,         // a whole header of a version this program reads
  kCutShort,      // fewer bytes than a header, all of them as this version's starts
  kDamaged,       // not a journal's header
  kOtherVersion,  // a version this program does not know
};

// Checks the file header at the start of `bytes`; `*version` is the version
// it names, or 0 when it names none.
FileHeaderCheck checkFileHeader(const std::vector<uint8_t>& bytes, uint16_t* version);

// The whole record of one payload: the frame of `type` around it.
std::vector<uint8_t> frameRecord(uint8_t type, ByteView payload);

struct Frame {
  uint8_t type = 0;
  ByteView payload;
  size_t offset = 0;  // where the frame starts
};

// What the framing is told of the records it carries, so that it can tell a
// write cut short from damage without knowing what a record means.
struct RecordRules {
  // Whether `type` is one this program writes.
  bool (*knownType)(uint8_t type);
  // Whether `there`, the whole payload of `length` bytes or the start of it,
  // is as a record of a known `type` is written: a length the type can have,
  // and the fields that are there adding up to it.
  bool (*fits)(uint8_t type, size_t length, ByteView there);
};

// How the frames end.
enum class FramesEnd {
  kWhole,        // at the end of the bytes
  kTornTail,     // in a last write cut short: the start of one frame as written
  kDamage,       // in a frame failing its checksum or its rules, or cut where no write ends
  kUnknownType,  // in a whole frame with a good checksum, of a type the rules do not know
};

// Reads the frames of `bytes` from `start` on, each checked against its
// checksum and the rules. The bytes must outlive the reader and the frames
// it gives.
class FrameReader {
 public:
  FrameReader(const std::vector<uint8_t>& bytes, size_t start, const RecordRules& rules)
      : bytes_(bytes), at_(start), rules_(rules) {}
  // The next whole frame; false once there is none, end() then says why.
  bool next(Frame* frame);
  FramesEnd end() const { return end_; }
  // Where the whole frames read so far end.
  size_t wholeEnd() const { return at_; }

 private:
  bool stop(FramesEnd end);
  // How frames end in a last frame the bytes end in before its end.
  FramesEnd cutEnd(const uint8_t* start, size_t left) const;

  const std::vector<uint8_t>& bytes_;
  size_t at_;
  RecordRules rules_;
  FramesEnd end_ = FramesEnd::kWhole;
  bool stopped_ = false;
};

}  // namespace harrowix
