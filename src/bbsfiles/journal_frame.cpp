#include "bbsfiles/journal_frame.h"

#include <algorithm>

#include "base/digest.h"

namespace harrowix {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> journalFileHeader() {
  std::vector<uint8_t> header(kJournalMagic, kJournalMagic + kJournalMagicSize);
  header.push_back(static_cast<uint8_t>(kUndoJournalVersion & 0xFF));
  header.push_back(static_cast<uint8_t>(kUndoJournalVersion >> 8));
  return header;
}

FileHeaderCheck checkFileHeader(const std::vector<uint8_t>& bytes, uint16_t* version) {
  *version = 0;
  const size_t n = bytes.size();
  if (n < kJournalHeaderSize) {
    // The start of this version's header: the first write cut short. Any
    // other file shorter than a header is damage.
    const std::vector<uint8_t> header = journalFileHeader();
    const bool start = std::equal(bytes.begin(), bytes.end(), header.begin());
    return start ? FileHeaderCheck::kCutShort : FileHeaderCheck::kDamaged;
  }
  if (!std::equal(kJournalMagic, kJournalMagic + kJournalMagicSize, bytes.begin()))
    return FileHeaderCheck::kDamaged;
  *version = static_cast<uint16_t>(bytes[kJournalMagicSize] | (bytes[kJournalMagicSize + 1] << 8));
  const bool known = *version >= kOldestJournalVersion && *version <= kUndoJournalVersion;
  return known ? FileHeaderCheck::kSound : FileHeaderCheck::kOtherVersion;
}

std::vector<uint8_t> frameRecord(uint8_t type, ByteView payload) {
  std::vector<uint8_t> frame;
  frame.reserve(kFrameOverhead + payload.size);
  frame.push_back(type);
  putU32(frame, static_cast<uint32_t>(payload.size));
  frame.insert(frame.end(), payload.data, payload.data + payload.size);
  putU32(frame, crc32(frame.data(), frame.size()));
  return frame;
}

bool FrameReader::next(Frame* frame) {
  const size_t n = bytes_.size();
  if (stopped_ || at_ >= n) return false;
  const uint8_t* start = bytes_.data() + at_;
  const size_t left = n - at_;
  if (left < kFrameOverhead || readU32(start + 1) > left - kFrameOverhead)
    return stop(cutEnd(start, left));
  const size_t length = readU32(start + 1);
  const size_t size = kFrameOverhead + length;
  // A whole frame is as it was written, the last one too: a kill leaves
  // the bytes of a write it cuts as they were meant.
  if (crc32(start, kFrameHeaderSize + length) != readU32(start + size - kFrameChecksumSize))
    return stop(FramesEnd::kDamage);
  const ByteView payload{start + kFrameHeaderSize, length};
  if (!rules_.knownType(start[0])) return stop(FramesEnd::kUnknownType);
  if (!rules_.fits(start[0], length, payload)) return stop(FramesEnd::kDamage);
  frame->type = start[0];
  frame->payload = payload;
  frame->offset = at_;
  at_ += size;
  return true;
}

FramesEnd FrameReader::cutEnd(const uint8_t* start, size_t left) const {
  // A kill cuts only the last write, which is one record: what is there
  // must be the start of one frame as it is written, no longer than the
  // largest record of its type.
  const uint8_t type = start[0];
  if (!rules_.knownType(type)) return FramesEnd::kDamage;
  if (left < kFrameHeaderSize) return FramesEnd::kTornTail;  // the type and part of the length
  const size_t length = readU32(start + 1);
  const ByteView there{start + kFrameHeaderSize, std::min(left - kFrameHeaderSize, length)};
  return rules_.fits(type, length, there) ? FramesEnd::kTornTail : FramesEnd::kDamage;
}

bool FrameReader::stop(FramesEnd end) {
  end_ = end;
  stopped_ = true;
  return false;
}

}  // namespace harrowix
