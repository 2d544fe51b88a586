// The framing of the undo journal (journal_format.h): the file header, a
// writer that frames one payload, and a reader that splits the bytes after
// the file header into frames, read from a source in blocks. Neither knows
// what a record means: the reader is told which shapes of payload the records
// have (RecordRules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bbsfiles/env.h"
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
  size_t offset = 0;  // where the frame starts in the file
};

// What the framing is told of the records it carries, so that it can tell a
// write cut short from damage without knowing what a record means.
struct RecordRules {
  // Whether `type` is one this program writes.
  bool (*knownType)(uint8_t type);
  // The longest payload a record of a known `type` has; `fits` is false for
  // any longer length.
  size_t (*largest)(uint8_t type);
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
  kReadFailed,   // a read of the bytes failed
};

// Where a frame reader's bytes come from, one after another.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `buffer`, as File::read does: fewer without a
  // failure only at the end.
  virtual ReadResult read(uint8_t* buffer, size_t n) = 0;
};

// The bytes of a buffer from `start` on, as a source; the buffer must
// outlive it.
class BufferSource : public ByteSource {
 public:
  explicit BufferSource(const std::vector<uint8_t>& bytes, size_t start = 0)
      : bytes_(bytes), at_(start) {}
  ReadResult read(uint8_t* buffer, size_t n) override;

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_;
};

// How many bytes a frame reader asks of its source at a time, at the least.
constexpr size_t kFrameReadBlock = 64 * 1024;

// Reads the frames of a source frame by frame, each checked against its
// checksum and the rules. It holds one block of the source, or one frame of a
// known type when that is longer (never more than the rules' largest, so at
// most kLargestRecord for the journal's records); a frame of an unknown type
// or beyond its type's largest is judged without being held.
class FrameReader {
 public:
  // Reads `source`, whose next byte is at `start` in the file, asking it for
  // `block` bytes at a time.
  FrameReader(ByteSource& source, size_t start, const RecordRules& rules,
              size_t block = kFrameReadBlock);
  // Reads the frames of `bytes` from `start` on; the bytes must outlive the
  // reader.
  FrameReader(const std::vector<uint8_t>& bytes, size_t start, const RecordRules& rules);
  // The next whole frame; false once there is none, end() then says why. The
  // frame's payload stays valid until the next call.
  bool next(Frame* frame);
  FramesEnd end() const { return end_; }
  // Where the whole frames read so far end.
  size_t wholeEnd() const { return at_; }

 private:
  bool stop(FramesEnd end);
  // Makes the buffer hold `n` bytes from the current frame's start, or all
  // the source has left when that is fewer; false when a read failed before.
  bool fill(size_t n);
  size_t held() const { return tail_ - head_; }
  const uint8_t* current() const { return buffer_.data() + head_; }
  // How frames end in a last frame the bytes end in before its end.
  FramesEnd cutEnd(size_t left) const;
  // How frames end in a frame of an unknown type with a payload of `length`
  // bytes: its checksum taken block by block, as the bytes pass.
  FramesEnd unknownEnd(size_t length);

  std::unique_ptr<BufferSource> owned_;
  ByteSource& source_;
  size_t at_;
  RecordRules rules_;
  size_t block_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;   // where the current frame starts in the buffer
  size_t tail_ = 0;   // where the bytes read end in the buffer
  size_t taken_ = 0;  // the bytes of the last frame handed out
  bool sourceEnded_ = false;
  bool readFailed_ = false;
  FramesEnd end_ = FramesEnd::kWhole;
  bool stopped_ = false;
};

}  // namespace harrowix
