// The framing of the undo journal (journal_format.h): the file header, a
// writer that frames one payload, and a reader that splits the bytes after
// the file header into frames. Neither knows what a record means.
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
  kCutShort,      // no more bytes than the magic, all of them as it starts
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

// How the frames end.
enum class FramesEnd {
  kWhole,     // at the end of the bytes
  kTornTail,  // in a last frame cut short or failing its checksum
  kDamage,    // in a frame failing its checksum with more bytes after it
};

// Reads the frames of `bytes` from `start` on, each checked against its
// checksum. The bytes must outlive the reader and the frames it gives.
class FrameReader {
 public:
  FrameReader(const std::vector<uint8_t>& bytes, size_t start) : bytes_(bytes), at_(start) {}
  // The next whole frame; false once there is none, end() then says why.
  bool next(Frame* frame);
  FramesEnd end() const { return end_; }
  // Where the whole frames read so far end.
  size_t wholeEnd() const { return at_; }

 private:
  bool stop(FramesEnd end);

  const std::vector<uint8_t>& bytes_;
  size_t at_;
  FramesEnd end_ = FramesEnd::kWhole;
  bool stopped_ = false;
};

}  // namespace harrowix
