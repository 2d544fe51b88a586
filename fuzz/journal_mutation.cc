/*
 * Applies one mutation to the bytes of an undo journal. Cutting, overwriting and setting the
 * version work on the raw bytes; the other kinds split the journal into header, frames and tail,
 * change the list of frames and join the parts again. Payload changes rebuild the frame through
 * reframed, so its checksum fits, while a broken checksum or a bare length change is patched in
 * place. The numbers of the mutation are reduced by modulo to what the journal holds, so any
 * values can be applied.
 */
#include "journal_mutation.h"

#include <algorithm>

#include "bbsfiles/journal_format.h"
#include "bbsfiles/journal_frame.h"

namespace harrowix::fuzzing {

namespace {

// The journal cut into its file header, the frames its length fields give,
// and what follows the last whole one.
struct Split {
  Bytes header;
  std::vector<Bytes> frames;
  Bytes tail;
};

uint32_t u32At(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Goes by the length fields alone and checks neither type nor checksum, so a damaged frame still
// counts as one. No byte is lost: join gives the same file back if nothing is changed between.
Split split(const Bytes& file) {
  Split s;
  const size_t header = std::min(file.size(), kJournalHeaderSize);
  s.header.assign(file.begin(), file.begin() + static_cast<long>(header));
  size_t at = header;
  while (file.size() - at >= kFrameOverhead) {
    // Added in 64 bits, since a length near 0xFFFFFFFF plus the overhead would wrap in 32 and pass
    // the next check as a small frame.
    const uint64_t size = kFrameOverhead + static_cast<uint64_t>(u32At(file, at + 1));
    if (size > file.size() - at) break;
    s.frames.emplace_back(file.begin() + static_cast<long>(at),
                          file.begin() + static_cast<long>(at + size));
    at += static_cast<size_t>(size);
  }
  s.tail.assign(file.begin() + static_cast<long>(at), file.end());
  return s;
}

Bytes join(const Split& s) {
  Bytes file = s.header;
  for (const Bytes& frame : s.frames)
    file.insert(file.end(), frame.begin(), frame.end());
  file.insert(file.end(), s.tail.begin(), s.tail.end());
  return file;
}

// Needs a frame of at least kFrameOverhead bytes, which split ensures; a shorter one would make
// the size wrap.
ByteView payloadOf(const Bytes& frame) {
  return {frame.data() + kFrameHeaderSize, frame.size() - kFrameOverhead};
}

// The frame with its payload replaced and its checksum made again.
Bytes reframed(uint8_t type, const Bytes& payload) {
  return frameRecord(type, {payload.data(), payload.size()});
}

Bytes payloadBytes(const Bytes& frame) {
  const ByteView p = payloadOf(frame);
  return Bytes(p.data, p.data + p.size);
}

// A value at a limit of a field of `width` bytes.
uint32_t limitValue(uint32_t choice, size_t width) {
  // Four bytes are a case of their own because shifting a 32-bit one by 32 is undefined. A width
  // of 1 gives 0, 255, 127, 128, 1, 2 and 254.
  const uint32_t all = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  const uint32_t values[] = {0, all, all >> 1, (all >> 1) + 1, 1, 2, all - 1};
  return values[choice % (sizeof values / sizeof values[0])];
}

void setPayloadField(Bytes& frame, size_t at, size_t width, uint32_t value) {
  Bytes payload = payloadBytes(frame);
  // A field that runs past the payload's end is cut there, so the payload keeps its size.
  for (size_t i = 0; i < width && at + i < payload.size(); ++i)
    payload[at + i] = static_cast<uint8_t>(value >> (8 * i));
  frame = reframed(frame[0], payload);
}

void setLength(Bytes& frame, uint16_t choice, uint32_t c) {
  const uint32_t length = static_cast<uint32_t>(frame.size() - kFrameOverhead);
  const uint32_t largest = static_cast<uint32_t>(largestRecord(frame[0]) - kFrameOverhead);
  // For an empty payload, length - 1 wraps to 0xFFFFFFFF.
  const uint32_t lengths[] = {0, length - 1, length + 1, largest, largest + 1, 0xFFFFFFFFu, c};
  const uint32_t to = lengths[choice % (sizeof lengths / sizeof lengths[0])];
  // Grown within the largest record and a little beyond it, never more.
  if (c % 2 == 1 && to <= largest + 1 && to <= kLargestRecord) {
    Bytes payload = payloadBytes(frame);
    payload.resize(to);
    frame = reframed(frame[0], payload);
  } else {
    // Only the length field changes here; payload and checksum stay as they were.
    putU32(frame, 1, to);
  }
}

// The first bytes of a payload of the journal: a run's serial (from a run
// header) or a user's number (from a user record), so a record put in names
// what the journal holds.
Bytes namedPrefix(const Split& s, uint32_t c) {
  const uint8_t wanted = c % 4 == 1 ? kRunHeaderRecord : kUserRecord;
  const size_t size = c % 4 == 1 ? 4 : 2;
  std::vector<const Bytes*> found;
  for (const Bytes& frame : s.frames) {
    // The size check keeps the copy below inside the payload.
    if (frame[0] == wanted && frame.size() >= kFrameOverhead + size) found.push_back(&frame);
  }
  if (c % 4 == 0 || c % 4 == 3 || found.empty()) return {};
  // The low two bits of c chose the type, so higher ones choose the frame: c = 0x201 with three
  // run headers takes index 2, the last.
  const Bytes& frame = *found[(c >> 8) % found.size()];
  return Bytes(frame.begin() + kFrameHeaderSize, frame.begin() + kFrameHeaderSize + size);
}

void mutateFrames(Split& s, const CaseMutation& m) {
  const size_t n = s.frames.size();
  // There are n + 1 places, the last one behind all frames but ahead of the tail.
  const size_t at = std::min<size_t>(m.b % (n + 1), n);
  if (m.kind % kMutationKinds == kInsertRecord) {
    Bytes payload = namedPrefix(s, m.c);
    payload.insert(payload.end(), m.bytes.begin(), m.bytes.end());
    s.frames.insert(s.frames.begin() + static_cast<long>(at),
                    reframed(static_cast<uint8_t>(m.a % 16), payload));
    return;
  }
  // An insertion works without frames, but the kinds below pick one by m.a % n, which would divide
  // by zero.
  if (n == 0) return;
  Bytes& frame = s.frames[m.a % n];
  const size_t length = frame.size() - kFrameOverhead;
  switch (m.kind % kMutationKinds) {
    case kSetPayloadByte:
      if (length > 0) setPayloadField(frame, m.b % length, 1, m.c);
      break;
    case kSetPayloadLimit:
      // With c = 5 the width is 1 << 2 = 4 bytes and the limit is choice 1, 0xFFFFFFFF.
      if (length > 0)
        setPayloadField(frame, m.b % length, size_t{1} << (m.c % 3),
                        limitValue(m.c >> 2, size_t{1} << (m.c % 3)));
      break;
    case kDuplicateFrame: {
      const Bytes copy = frame;
      s.frames.insert(s.frames.begin() + static_cast<long>(at), copy);
      break;
    }
    case kMoveFrame: {
      // Copied first, because the erase leaves the reference naming another frame or none.
      const Bytes moved = frame;
      s.frames.erase(s.frames.begin() + static_cast<long>(m.a % n));
      // One frame fewer is left, so place n is drawn back to n - 1, the new end.
      s.frames.insert(s.frames.begin() + static_cast<long>(std::min(at, n - 1)), moved);
      break;
    }
    case kDropFrame:
      s.frames.erase(s.frames.begin() + static_cast<long>(m.a % n));
      break;
    case kSetLength:
      setLength(frame, m.b, m.c);
      break;
    case kBreakChecksum:
      // The | 1 keeps the mask from being zero, so the byte changes even when c is 0.
      frame[frame.size() - kFrameChecksumSize + m.b % 4] ^= static_cast<uint8_t>(m.c | 1);
      break;
    default:
      break;
  }
}

}  // namespace

void mutateJournal(Bytes& journal, const CaseMutation& m) {
  switch (m.kind % kMutationKinds) {
    case kCutFile:
      // The + 1 lets the whole length be chosen and avoids a modulo by zero on an empty journal.
      journal.resize(std::min<size_t>(journal.size(), m.c % (journal.size() + 1)));
      return;
    case kOverwrite: {
      // The place may be the very end, and the file grows as needed: 5 bytes at 8 in a journal of
      // 10 make it 13.
      const size_t at = m.c % (journal.size() + 1);
      if (journal.size() < at + m.bytes.size()) journal.resize(at + m.bytes.size());
      std::copy(m.bytes.begin(), m.bytes.end(), journal.begin() + static_cast<long>(at));
      return;
    }
    case kSetVersion:
      if (journal.size() >= kJournalHeaderSize) {
        journal[kJournalMagicSize] = static_cast<uint8_t>(m.a);
        journal[kJournalMagicSize + 1] = static_cast<uint8_t>(m.a >> 8);
      }
      return;
    default: {
      Split s = split(journal);
      mutateFrames(s, m);
      journal = join(s);
    }
  }
}

}  // namespace harrowix::fuzzing
