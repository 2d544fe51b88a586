#include "bbsfiles/journal_frame.h"

#include <algorithm>

#include "base/digest.h"

namespace harrowix {

namespace {

void putU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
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
  // Sized once and filled in place: the frame is one allocation.
  std::vector<uint8_t> frame(kFrameOverhead + payload.size);
  frame[0] = type;
  putU32(&frame[1], static_cast<uint32_t>(payload.size));
  if (payload.size > 0)
    std::copy(payload.data, payload.data + payload.size, &frame[kFrameHeaderSize]);
  const size_t checked = kFrameHeaderSize + payload.size;
  putU32(&frame[checked], crc32(frame.data(), checked));
  return frame;
}

ReadResult BufferSource::read(uint8_t* buffer, size_t n) {
  const size_t got = at_ < bytes_.size() ? std::min(n, bytes_.size() - at_) : 0;
  std::copy_n(bytes_.data() + at_, got, buffer);
  at_ += got;
  return {got, false};
}

FrameReader::FrameReader(ByteSource& source, size_t start, const RecordRules& rules, size_t block)
    : source_(source), at_(start), rules_(rules), block_(std::max<size_t>(block, 1)) {}

FrameReader::FrameReader(const std::vector<uint8_t>& bytes, size_t start, const RecordRules& rules)
    : owned_(std::make_unique<BufferSource>(bytes, start)),
      source_(*owned_),
      at_(start),
      rules_(rules),
      block_(kFrameReadBlock) {}

bool FrameReader::fill(size_t n) {
  if (held() >= n || sourceEnded_) return true;
  if (readFailed_) return false;
  if (head_ + n > buffer_.size()) {
    // The frame does not fit in the rest of the buffer: its bytes move to
    // the front, and the buffer grows to hold it whole where it must.
    std::copy(buffer_.begin() + static_cast<long>(head_),
              buffer_.begin() + static_cast<long>(tail_), buffer_.begin());
    tail_ -= head_;
    head_ = 0;
    if (buffer_.size() < n || buffer_.size() < block_) buffer_.resize(std::max(n, block_));
  }
  const size_t room = buffer_.size() - tail_;
  const ReadResult got = source_.read(buffer_.data() + tail_, room);
  tail_ += got.bytes;
  // The bytes before a failed read still count: the frames they hold are
  // given before the failure.
  readFailed_ = got.failed;
  if (got.failed) return held() >= n;
  // A source gives fewer bytes than asked only at its end.
  sourceEnded_ = got.bytes < room;
  return true;
}

bool FrameReader::next(Frame* frame) {
  if (stopped_) return false;
  head_ += taken_;
  at_ += taken_;
  taken_ = 0;
  if (!fill(kFrameHeaderSize)) return stop(FramesEnd::kReadFailed);
  if (held() == 0) return stop(FramesEnd::kWhole);
  if (held() < kFrameHeaderSize) return stop(cutEnd(held()));
  const uint8_t type = current()[0];
  const size_t length = readU32(current() + 1);
  if (!rules_.knownType(type)) return stop(unknownEnd(length));
  // Longer than its type can be: damage whether it is whole or cut, so it
  // is never read.
  if (length > rules_.largest(type)) return stop(FramesEnd::kDamage);
  const size_t size = kFrameOverhead + length;
  if (!fill(size)) return stop(FramesEnd::kReadFailed);
  if (held() < size) return stop(cutEnd(held()));
  const uint8_t* start = current();
  // A whole frame is as it was written, the last one too: a kill leaves
  // the bytes of a write it cuts as they were meant.
  if (crc32(start, kFrameHeaderSize + length) != readU32(start + size - kFrameChecksumSize))
    return stop(FramesEnd::kDamage);
  const ByteView payload{start + kFrameHeaderSize, length};
  if (!rules_.fits(type, length, payload)) return stop(FramesEnd::kDamage);
  frame->type = type;
  frame->payload = payload;
  frame->offset = at_;
  taken_ = size;
  return true;
}

FramesEnd FrameReader::cutEnd(size_t left) const {
  // A kill cuts only the last write, which is one record: what is there
  // must be the start of one frame as it is written, no longer than the
  // largest record of its type.
  const uint8_t* start = current();
  const uint8_t type = start[0];
  if (!rules_.knownType(type)) return FramesEnd::kDamage;
  if (left < kFrameHeaderSize) return FramesEnd::kTornTail;  // the type and part of the length
  const size_t length = readU32(start + 1);
  const ByteView there{start + kFrameHeaderSize, std::min(left - kFrameHeaderSize, length)};
  return rules_.fits(type, length, there) ? FramesEnd::kTornTail : FramesEnd::kDamage;
}

FramesEnd FrameReader::unknownEnd(size_t length) {
  // Whole with a good checksum it is a record of a newer version, else
  // damage; only its checksum is kept as its bytes pass.
  uint64_t left = kFrameHeaderSize + static_cast<uint64_t>(length);
  uint32_t crc = 0;
  while (left > 0) {
    if (!fill(static_cast<size_t>(std::min<uint64_t>(left, block_)))) return FramesEnd::kReadFailed;
    if (held() == 0) return FramesEnd::kDamage;  // cut short: no write of this program
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, held()));
    crc = crc32(current(), n, crc);
    head_ += n;
    left -= n;
  }
  if (!fill(kFrameChecksumSize)) return FramesEnd::kReadFailed;
  if (held() < kFrameChecksumSize) return FramesEnd::kDamage;
  return crc == readU32(current()) ? FramesEnd::kUnknownType : FramesEnd::kDamage;
}

bool FrameReader::stop(FramesEnd end) {
  end_ = end;
  stopped_ = true;
  return false;
}

}  // namespace harrowix
