#include "bbsfiles/journal_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace harrowix {
namespace {

using testkit::Bytes;

Bytes framed(uint8_t type, const Bytes& payload) {
  return frameRecord(type, {payload.data(), payload.size()});
}

// Rules for frames of filler: types 1 to 9, payloads of at most 64 bytes
// whose first byte is their length.
bool testType(uint8_t type) {
  return type >= 1 && type <= 9;
}
size_t testLargest(uint8_t) {
  return 64;
}
bool testFits(uint8_t, size_t length, ByteView there) {
  return length <= 64 && (there.size == 0 || there.data[0] == length);
}
constexpr RecordRules kTestRules = {testType, testLargest, testFits};

// A frame as the reader gave it, its payload copied before the next frame.
struct ReadFrame {
  uint8_t type = 0;
  Bytes payload;
  size_t offset = 0;
};

struct Split {
  std::vector<ReadFrame> frames;
  FramesEnd end = FramesEnd::kWhole;
  size_t wholeEnd = 0;
};

// A source over bytes that notes the most it was asked for at once, and
// fails its reads once `failAt` bytes are read.
class NotingSource : public ByteSource {
 public:
  NotingSource(const Bytes& bytes, size_t start, size_t failAt = SIZE_MAX)
      : bytes_(bytes), at_(start), failAt_(failAt) {}
  ReadResult read(uint8_t* buffer, size_t n) override {
    most = std::max(most, n);
    const size_t end = std::min({bytes_.size(), failAt_, at_ + n});
    const size_t got = end > at_ ? end - at_ : 0;
    std::copy_n(bytes_.begin() + static_cast<long>(at_), got, buffer);
    at_ += got;
    return {got, got < n && at_ >= failAt_};
  }
  size_t most = 0;

 private:
  const Bytes& bytes_;
  size_t at_;
  size_t failAt_;
};

Split split(ByteSource& source, size_t start, size_t block) {
  Split s;
  FrameReader reader(source, start, kTestRules, block);
  Frame frame;
  while (reader.next(&frame)) {
    s.frames.push_back({frame.type,
                        Bytes(frame.payload.data, frame.payload.data + frame.payload.size),
                        frame.offset});
  }
  s.end = reader.end();
  s.wholeEnd = reader.wholeEnd();
  EXPECT_FALSE(reader.next(&frame)) << "a reader that has ended gives no more frames";
  return s;
}

// The bytes from `start` on, read `block` bytes at a time.
Split split(const Bytes& bytes, size_t start, size_t block = kFrameReadBlock) {
  BufferSource source(bytes, start);
  return split(source, start, block);
}

// Blocks that cut the frames below anywhere: in the type, the length, the
// payload and the checksum.
constexpr size_t kBlocks[] = {1, 2, 3, 5, 8, 13, 40, 64, kFrameReadBlock};

// The length takes four bytes, low byte first, so a payload of 2 bytes gives 2, 0, 0, 0. The frame
// is 11 bytes long; the 9 that are not payload are what an empty payload leaves: 1 for the type, 4
// for the length and 4 for the checksum.
TEST(JournalFrameTest, AFrameIsTheTypeTheLengthThePayloadAndTheChecksumOfThemAll) {
  const Bytes frame = framed(3, {0x10, 0x20});
  // The CRC-32 of 03 02 00 00 00 10 20.
  EXPECT_EQ(frame, (Bytes{3, 2, 0, 0, 0, 0x10, 0x20, 0x71, 0x56, 0xE0, 0x90}));
  EXPECT_EQ(framed(7, {}).size(), kFrameOverhead);
}

// Three frames after a file header of filler; each row changes the bytes
// and says which frames the reader gives and how they end. Only the start
// of one frame as the rules allow it, at the end, is a write cut short.
TEST(JournalFrameTest, TheReaderSaysWholeTornTailOrDamage) {
  const Bytes first = framed(1, {3, 1, 2});
  const Bytes second = framed(2, Bytes(40, 40));
  const Bytes third = framed(9, {4, 8, 7, 6});
  const size_t start = kJournalHeaderSize;
  const size_t at2 = start + first.size();
  const size_t at3 = at2 + second.size();
  Bytes whole(start, 0xEE);
  for (const Bytes* f : {&first, &second, &third})
    whole.insert(whole.end(), f->begin(), f->end());
  const size_t n = whole.size();
  const auto lastFrame = [at3](const Bytes& frame) {
    return [at3, frame](Bytes& b) {
      b.resize(at3);
      b.insert(b.end(), frame.begin(), frame.end());
    };
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    size_t frames;
    FramesEnd end;
    size_t wholeEnd;
  };
  const Case cases[] = {
      {"unchanged", [](Bytes&) {}, 3, FramesEnd::kWhole, n},
      {"no frames", [&](Bytes& b) { b.resize(start); }, 0, FramesEnd::kWhole, start},
      {"cut after the last frame's type", [&](Bytes& b) { b.resize(at3 + 1); }, 2,
       FramesEnd::kTornTail, at3},
      {"cut in the last frame's length", [&](Bytes& b) { b.resize(at3 + 3); }, 2,
       FramesEnd::kTornTail, at3},
      {"cut in the last payload", [&](Bytes& b) { b.resize(at3 + kFrameHeaderSize + 2); }, 2,
       FramesEnd::kTornTail, at3},
      {"cut before the last checksum ends", [&](Bytes& b) { b.resize(n - 1); }, 2,
       FramesEnd::kTornTail, at3},
      {"one byte of a known type after the last frame", [](Bytes& b) { b.push_back(5); }, 3,
       FramesEnd::kTornTail, n},
      {"one byte of no known type after the last frame", [](Bytes& b) { b.push_back(0); }, 3,
       FramesEnd::kDamage, n},
      {"the last checksum fails", [&](Bytes& b) { b[n - 1] ^= 0x01; }, 2, FramesEnd::kDamage, at3},
      {"the last payload changed", [&](Bytes& b) { b[at3 + kFrameHeaderSize + 1] ^= 0x80; }, 2,
       FramesEnd::kDamage, at3},
      {"the last length past the end, not as its payload says", [&](Bytes& b) { b[at3 + 1] = 10; },
       2, FramesEnd::kDamage, at3},
      {"the last frame cut, longer than the rules allow",
       [&](Bytes& b) {
         lastFrame(framed(9, Bytes(65, 65)))(b);
         b.resize(b.size() - 10);
       },
       2, FramesEnd::kDamage, at3},
      {"the last frame cut, of no known type",
       [&](Bytes& b) {
         lastFrame(framed(10, {4, 8, 7, 6}))(b);
         b.pop_back();
       },
       2, FramesEnd::kDamage, at3},
      {"the last frame whole, of no known type", lastFrame(framed(10, {4, 8, 7, 6})), 2,
       FramesEnd::kUnknownType, at3},
      {"the last frame whole, not as the rules allow", lastFrame(framed(9, {5, 8, 7, 6})), 2,
       FramesEnd::kDamage, at3},
      {"a middle length reaching past the end", [&](Bytes& b) { b[at2 + 3] = 0x7F; }, 1,
       FramesEnd::kDamage, at2},
      {"a middle length reaching just past the end", [&](Bytes& b) { b[at2 + 1] = 60; }, 1,
       FramesEnd::kDamage, at2},
      {"a middle length one short", [&](Bytes& b) { --b[at2 + 1]; }, 1, FramesEnd::kDamage, at2},
      {"a middle length one long", [&](Bytes& b) { ++b[at2 + 1]; }, 1, FramesEnd::kDamage, at2},
      {"a middle payload changed", [&](Bytes& b) { b[at2 + kFrameHeaderSize + 39] ^= 0x01; }, 1,
       FramesEnd::kDamage, at2},
      {"a middle checksum changed", [&](Bytes& b) { b[at3 - 1] ^= 0x01; }, 1, FramesEnd::kDamage,
       at2},
      {"the first type changed", [&](Bytes& b) { b[start] = 2; }, 0, FramesEnd::kDamage, start},
  };
  for (const Case& c : cases) {
    for (const size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      Bytes bytes = whole;
      c.change(bytes);
      const Split s = split(bytes, start, block);
      ASSERT_EQ(s.frames.size(), c.frames);
      EXPECT_EQ(s.end, c.end);
      EXPECT_EQ(s.wholeEnd, c.wholeEnd);
      const size_t offsets[] = {start, at2, at3};
      const Bytes* frames[] = {&first, &second, &third};
      for (size_t i = 0; i < s.frames.size(); ++i) {
        const ReadFrame& f = s.frames[i];
        EXPECT_EQ(f.offset, offsets[i]);
        EXPECT_EQ(f.type, (*frames[i])[0]);
        EXPECT_EQ(f.payload, Bytes(frames[i]->begin() + kFrameHeaderSize,
                                   frames[i]->end() - kFrameChecksumSize));
      }
    }
  }
}

// The reader holds a block, or one frame its rules allow when that is
// longer: a frame of no known type, or longer than its type can be, is
// judged without ever being held whole, however long it says it is.
TEST(JournalFrameTest, NoFrameBeyondTheRulesIsHeldWhole) {
  const Bytes first = framed(1, {3, 1, 2});
  const size_t start = kJournalHeaderSize;
  const Bytes unknown = framed(10, Bytes(5000, 7));
  Bytes unknownCut = unknown;
  unknownCut.pop_back();
  Bytes unknownBadChecksum = unknown;
  unknownBadChecksum.back() ^= 0x01;
  Bytes longKnown = framed(9, Bytes(5000, 7));
  // A length of 4 GB, of a known type and of none, the bytes ending soon after.
  const Bytes hugeKnown = {9, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  const Bytes hugeUnknown = {10, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes last;
    FramesEnd end;
  };
  const Case cases[] = {
      {"a long frame of no known type", unknown, FramesEnd::kUnknownType},
      {"the same, cut short", unknownCut, FramesEnd::kDamage},
      {"the same, its checksum failing", unknownBadChecksum, FramesEnd::kDamage},
      {"a long frame of a known type", longKnown, FramesEnd::kDamage},
      {"a frame of a known type claiming 4 GB", hugeKnown, FramesEnd::kDamage},
      {"a frame of no known type claiming 4 GB", hugeUnknown, FramesEnd::kDamage},
  };
  for (const Case& c : cases) {
    for (const size_t block : {size_t{16}, size_t{100}, kFrameReadBlock}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      Bytes bytes(start, 0xEE);
      bytes.insert(bytes.end(), first.begin(), first.end());
      bytes.insert(bytes.end(), c.last.begin(), c.last.end());
      NotingSource source(bytes, start);
      const Split s = split(source, start, block);
      EXPECT_EQ(s.frames.size(), 1u);
      EXPECT_EQ(s.end, c.end);
      EXPECT_EQ(s.wholeEnd, start + first.size());
      EXPECT_LE(source.most, std::max(block, kFrameOverhead + 64));
    }
  }
}

// A read that fails ends the frames there, told apart from their end, after
// the whole frames before it; in a frame of no known type as well.
TEST(JournalFrameTest, AFailedReadEndsTheFramesAsAFailedRead) {
  const Bytes first = framed(1, {3, 1, 2});
  const Bytes second = framed(10, Bytes(300, 3));
  const size_t start = kJournalHeaderSize;
  Bytes bytes(start, 0xEE);
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), second.begin(), second.end());
  for (const size_t failAt : {start, start + 3, start + first.size() + 2, bytes.size() - 1}) {
    SCOPED_TRACE(failAt);
    NotingSource source(bytes, start, failAt);
    const Split s = split(source, start, 16);
    EXPECT_EQ(s.frames.size(), failAt < start + first.size() ? 0u : 1u);
    EXPECT_EQ(s.end, FramesEnd::kReadFailed);
  }
  NotingSource whole(bytes, start);
  EXPECT_EQ(split(whole, start, 16).end, FramesEnd::kUnknownType);
}

TEST(JournalFrameTest, TheFileHeaderIsSoundCutShortDamagedOrOfAnotherVersion) {
  const Bytes header = journalFileHeader();
  EXPECT_EQ(header, (Bytes{'H', 'X', 'U', 'N', 'D', 'O', 4, 0}));
  struct Case {
    Bytes bytes;
    FileHeaderCheck check;
    uint16_t version;
  };
  const Case cases[] = {
      {header, FileHeaderCheck::kSound, 4},
      {{'H', 'X', 'U', 'N', 'D', 'O', 3, 0}, FileHeaderCheck::kSound, 3},
      {{'H', 'X', 'U', 'N', 'D', 'O', 2, 0}, FileHeaderCheck::kSound, 2},
      {{'H', 'X', 'U', 'N', 'D', 'O', 1, 0, 7, 7}, FileHeaderCheck::kSound, 1},
      {{'H', 'X', 'U', 'N', 'D', 'O', 0, 0}, FileHeaderCheck::kOtherVersion, 0},
      {{}, FileHeaderCheck::kCutShort, 0},
      {{'H', 'X', 'U'}, FileHeaderCheck::kCutShort, 0},
      {{'H', 'X', 'U', 'N', 'D', 'O'}, FileHeaderCheck::kCutShort, 0},
      {{'H', 'X', 'U', 'N', 'D', 'O', 4}, FileHeaderCheck::kCutShort, 0},
      {{'H', 'X', 'U', 'N', 'D', 'O', 1}, FileHeaderCheck::kDamaged, 0},
      {{'H', 'X', 'V'}, FileHeaderCheck::kDamaged, 0},
      {{'h', 'X', 'U', 'N', 'D', 'O', 1, 0}, FileHeaderCheck::kDamaged, 0},
      {{'H', 'X', 'U', 'N', 'D', 'O', 5, 0}, FileHeaderCheck::kOtherVersion, 5},
      {{'H', 'X', 'U', 'N', 'D', 'O', 1, 1}, FileHeaderCheck::kOtherVersion, 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    uint16_t version = 99;
    EXPECT_EQ(checkFileHeader(c.bytes, &version), c.check);
    EXPECT_EQ(version, c.version);
  }
}

}  // namespace
}  // namespace harrowix
