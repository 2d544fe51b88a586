/*
 * Encodes, parses and maintains an append-only journal of what runs changed, so that a run can be
 * undone later. The file is a short header followed by framed records: Writer builds a frame,
 * parseJournal checks it, and takeRecord decodes its payload through Reader into the Journal.
 * Changes belong to the run header before them, while undo records name their run by serial.
 * JournalFile must be opened before records are appended; opening also cuts off a torn end and may
 * drop old runs. Finishing syncs and closes the file and reports failures.
 */
#include "bbsfiles/undo_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/digest.h"
#include "base/fatal_stop.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

constexpr char kMagic[] = "HXUNDO";
constexpr size_t kMagicSize = 6;
constexpr size_t kFileHeaderSize = kMagicSize + 2;
// Type, payload length and checksum around each payload.
constexpr size_t kFrameSize = 1 + 4 + 4;
// The items of the records' lists.
constexpr size_t kMailItemSize = 4;
// These sizes must equal what the encoders write per item, because Reader::count uses them to
// judge whether a stored count fits its payload. A message item is a record number, a length and a
// user, 7 bytes in all.
constexpr size_t kMessageItemSize = 4 + 1 + 2;
constexpr size_t kDroppedItemSize = 4 + 2 + userindex::kRecordSize;
constexpr size_t kUserItemSize = 2;

// The values are stored in the file as the first byte of a frame, so renumbering one would change
// the meaning of existing journals.
enum RecordType : uint8_t {
  kRunHeaderRecord = 1,
  kUserRecord = 2,
  kIndexRecord = 3,
  kCountRecord = 4,
  kUndoUserRecord = 5,
  kUndoCountRecord = 6,
  kRunUndoneRecord = 7,
};

// Builds one record: the payload is appended, then framed by finish().
class Writer {
 public:
  // Leaves four bytes after the type for the payload length, which finish() fills in once it is
  // known.
  explicit Writer(RecordType type) { bytes_.resize(5), bytes_[0] = type; }
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  // The bit pattern is kept, so -1 is stored as FF FF and Reader::i16 gives it back as -1.
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void raw(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  // Text beyond 255 bytes is cut, so that the length byte agrees with the characters that follow.
  void str8(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    u8(static_cast<uint8_t>(n));
    raw(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  void str16(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 65535);
    u16(static_cast<uint16_t>(n));
    raw(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  void blob(const std::vector<uint8_t>& b) {
    u32(static_cast<uint32_t>(b.size()));
    raw(b.data(), b.size());
  }
  // The four extra bytes are for the checksum that finish() appends.
  void reserve(size_t n) { bytes_.reserve(bytes_.size() + n + 4); }
  // Completes the frame and gives its bytes away, so a Writer serves for one record. The checksum
  // covers the type, the length and the payload. An undo-user record has a 6-byte payload (serial
  // and user) and so takes 5 + 6 + 4 = 15 bytes.
  std::vector<uint8_t> finish() {
    const auto length = static_cast<uint32_t>(bytes_.size() - 5);
    for (int i = 0; i < 4; ++i)
      bytes_[1 + i] = static_cast<uint8_t>(length >> (8 * i));
    u32(crc32(bytes_.data(), bytes_.size()));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads one payload; every read past its end fails the whole record.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // A payload with bytes left over is refused as well, so the encoder and decoder must agree on
  // the exact layout.
  bool ok() const { return ok_ && at_ == n_; }
  uint8_t u8() { return take(1) ? p_[at_ - 1] : 0; }
  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>(p_[at_ - 2] | (p_[at_ - 1] << 8));
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    // The halves are read in separate statements because C++ does not fix the order in which the
    // operands of `|` are evaluated, and each read moves the position.
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
  }
  uint64_t u64() {
    const uint64_t low = u32();
    return low | (static_cast<uint64_t>(u32()) << 32);
  }
  bool raw(uint8_t* out, size_t n) {
    if (!take(n)) return false;
    std::memcpy(out, p_ + at_ - n, n);
    return true;
  }
  std::string str(size_t n) {
    if (!take(n)) return std::string();
    return std::string(reinterpret_cast<const char*>(p_ + at_ - n), n);
  }
  std::string str8() { return str(u8()); }
  std::string str16() { return str(u16()); }
  std::vector<uint8_t> blob() {
    const uint32_t n = u32();
    if (!take(n)) return {};
    return std::vector<uint8_t>(p_ + at_ - n, p_ + at_);
  }
  // A count of items of at least `itemSize` bytes each, refused when the
  // payload cannot hold them, so a damaged count cannot make a huge vector.
  uint32_t count(size_t itemSize) {
    const uint32_t n = u32();
    // The product is taken in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
    // pass the check.
    if (!ok_ || static_cast<uint64_t>(n) * itemSize > n_ - at_) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  // A failure is lasting: later reads give zeros or empty values and do not move. Decoders can
  // therefore read all fields and ask ok() once at the end. Comparing with the bytes left, rather
  // than adding to the position, cannot overflow.
  bool take(size_t n) {
    if (!ok_ || n > n_ - at_) return ok_ = false;
    at_ += n;
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::vector<uint8_t> fileHeader() {
  std::vector<uint8_t> h(kMagic, kMagic + kMagicSize);
  h.push_back(static_cast<uint8_t>(kUndoJournalVersion & 0xFF));
  h.push_back(static_cast<uint8_t>(kUndoJournalVersion >> 8));
  return h;
}

// The pointer is good only until a run is added to the journal, which may move the vector's
// elements.
JournalRun* runBySerial(Journal& journal, uint32_t serial) {
  for (JournalRun& run : journal.runs) {
    if (run.header.serial == serial) return &run;
  }
  return nullptr;
}

// Adds one record's payload to the journal; false when it is not one this
// version writes.
bool takeRecord(uint8_t type, Reader& r, Journal& journal, int64_t offset) {
  // User, index and count records carry no serial and go to the newest run read so far; with no
  // run header before them the journal is refused.
  JournalRun* last = journal.runs.empty() ? nullptr : &journal.runs.back();
  switch (type) {
    case kRunHeaderRecord: {
      JournalRun run;
      run.offset = offset;
      RunHeader& h = run.header;
      h.serial = r.u32();
      h.dayNumber = r.i16();
      h.threshold = r.i16();
      h.options = r.u8();
      h.guardDays = r.i16();
      h.dateText = r.str8();
      h.logPath = r.str16();
      h.lastRunContents = r.blob();
      if (!r.ok()) return false;
      journal.runs.push_back(std::move(run));
      return true;
    }
    case kUserRecord: {
      if (!last) return false;
      UserChange c;
      c.user = r.i16();
      c.digestBefore = r.u64();
      c.digestAfter = r.u64();
      c.guardBitsSet = r.u8();
      c.statusBitsSet = r.u8();
      c.mail.resize(r.count(kMailItemSize));
      for (MarkedMail& m : c.mail) {
        const uint32_t v = r.u32();
        // The record number and the flag share one 32-bit word, so a record number must not use
        // the flag's bit.
        m.record = v & ~kMailWasMarked;
        m.wasMarked = (v & kMailWasMarked) != 0;
      }
      c.messages.resize(r.count(kMessageItemSize));
      for (EmptiedMessage& m : c.messages) {
        m.record = r.u32();
        m.oldLength = r.u8();
        m.oldUser = r.i16();
      }
      if (!r.ok()) return false;
      last->users.push_back(std::move(c));
      return true;
    }
    case kIndexRecord: {
      if (!last) return false;
      IndexDrops d;
      d.oldEntries = r.u32();
      d.entries.resize(r.count(kDroppedItemSize));
      for (DroppedEntry& e : d.entries) {
        e.position = r.u32();
        e.anchorUser = r.i16();
        r.raw(e.bytes.data(), e.bytes.size());
      }
      d.trailing = r.blob();
      if (!r.ok()) return false;
      // A later index or count record of the same run replaces the earlier one, whereas user
      // records add up.
      last->index = std::move(d);
      return true;
    }
    case kCountRecord: {
      if (!last) return false;
      CountChange c;
      c.before = r.i16();
      c.after = r.i16();
      if (!r.ok()) return false;
      last->count = c;
      return true;
    }
    case kUndoUserRecord:
    case kUndoCountRecord:
    case kRunUndoneRecord: {
      // The three undo records all begin with the serial, and the payload is checked in full
      // before the run is looked up, so a malformed record is refused even when its run is gone.
      const uint32_t serial = r.u32();
      UndoCount count;
      int16_t user = 0;
      uint32_t restored = 0, left = 0;
      if (type == kUndoUserRecord) {
        user = r.i16();
      } else if (type == kUndoCountRecord) {
        count.count.before = r.i16();
        count.count.after = r.i16();
        count.users.resize(r.count(kUserItemSize));
        for (int16_t& u : count.users)
          u = r.i16();
      } else {
        restored = r.u32();
        left = r.u32();
      }
      if (!r.ok()) return false;
      // A run dropped from the journal takes its undo records with it.
      JournalRun* run = runBySerial(journal, serial);
      if (!run) return true;
      if (type == kUndoUserRecord) {
        run->undoBegun.push_back(user);
      } else if (type == kUndoCountRecord) {
        run->undoCounts.push_back(std::move(count));
      } else {
        run->undone = true;
        run->usersRestored = restored;
        run->usersLeft = left;
      }
      return true;
    }
    default:
      return false;
  }
}

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

size_t JournalRun::weededCount() const {
  return static_cast<size_t>(
      std::count_if(users.begin(), users.end(), [](const UserChange& u) { return u.weeded(); }));
}

size_t JournalRun::protectedCount() const {
  return users.size() - weededCount();
}

// The fields must be written in the order takeRecord reads them. A field added on one side alone
// makes the record fail there despite a correct checksum.
std::vector<uint8_t> encodeRunHeader(const RunHeader& h) {
  Writer w(kRunHeaderRecord);
  w.u32(h.serial);
  w.i16(h.dayNumber);
  w.i16(h.threshold);
  w.u8(h.options);
  w.i16(h.guardDays);
  w.str8(h.dateText);
  w.str16(h.logPath);
  w.blob(h.lastRunContents);
  return w.finish();
}

std::vector<uint8_t> encodeUserChange(const UserChange& c) {
  Writer w(kUserRecord);
  // The fixed fields take 28 bytes, so this estimate lets the record be built without growing the
  // buffer again.
  w.reserve(30 + kMailItemSize * c.mail.size() + kMessageItemSize * c.messages.size());
  w.i16(c.user);
  w.u64(c.digestBefore);
  w.u64(c.digestAfter);
  w.u8(c.guardBitsSet);
  w.u8(c.statusBitsSet);
  w.u32(static_cast<uint32_t>(c.mail.size()));
  for (const MarkedMail& m : c.mail)
    w.u32(m.record | (m.wasMarked ? kMailWasMarked : 0));
  w.u32(static_cast<uint32_t>(c.messages.size()));
  for (const EmptiedMessage& m : c.messages) {
    w.u32(m.record);
    w.u8(m.oldLength);
    w.i16(m.oldUser);
  }
  return w.finish();
}

std::vector<uint8_t> encodeIndexDrops(const IndexDrops& d) {
  Writer w(kIndexRecord);
  w.reserve(12 + d.entries.size() * kDroppedItemSize + d.trailing.size());
  w.u32(d.oldEntries);
  w.u32(static_cast<uint32_t>(d.entries.size()));
  for (const DroppedEntry& e : d.entries) {
    w.u32(e.position);
    w.i16(e.anchorUser);
    w.raw(e.bytes.data(), e.bytes.size());
  }
  w.blob(d.trailing);
  return w.finish();
}

std::vector<uint8_t> encodeUserCount(const CountChange& c) {
  Writer w(kCountRecord);
  w.i16(c.before);
  w.i16(c.after);
  return w.finish();
}

std::vector<uint8_t> encodeUndoUser(uint32_t serial, int16_t user) {
  Writer w(kUndoUserRecord);
  w.u32(serial);
  w.i16(user);
  return w.finish();
}

std::vector<uint8_t> encodeUndoCount(uint32_t serial, const UndoCount& c) {
  Writer w(kUndoCountRecord);
  w.u32(serial);
  w.i16(c.count.before);
  w.i16(c.count.after);
  w.u32(static_cast<uint32_t>(c.users.size()));
  for (const int16_t u : c.users)
    w.i16(u);
  return w.finish();
}

std::vector<uint8_t> encodeRunUndone(uint32_t serial, uint32_t restored, uint32_t left) {
  Writer w(kRunUndoneRecord);
  w.u32(serial);
  w.u32(restored);
  w.u32(left);
  return w.finish();
}

// Returns false for a journal that must not be used. `version` stays 0 unless the magic matched,
// which lets parseOrStop tell damage from a journal of another version.
bool parseJournal(const std::vector<uint8_t>& bytes, Journal* journal, uint16_t* version) {
  *journal = Journal{};
  journal->exists = true;
  *version = 0;
  const size_t n = bytes.size();
  if (n < kFileHeaderSize) {
    // A header cut short is a journal whose first write never completed.
    const bool prefix =
        std::equal(bytes.begin(), bytes.end(), kMagic, kMagic + std::min(n, kMagicSize));
    // An empty file is accepted with nothing torn, and a file holding just "HXUN" is accepted as
    // torn.
    journal->tornTail = n > 0;
    return prefix;
  }
  if (!std::equal(kMagic, kMagic + kMagicSize, bytes.begin())) return false;
  *version = static_cast<uint16_t>(bytes[kMagicSize] | (bytes[kMagicSize + 1] << 8));
  if (*version != kUndoJournalVersion) return false;
  size_t at = kFileHeaderSize;
  while (at < n) {
    // The size test comes first: it keeps the length field within the buffer and the subtraction
    // from wrapping below zero.
    const bool whole = n - at >= kFrameSize && readU32(&bytes[at + 1]) <= n - at - kFrameSize;
    const size_t length = whole ? readU32(&bytes[at + 1]) : 0;
    const size_t end = at + 5 + length + 4;
    // When the record is not whole, `end` may lie past the buffer; `whole` keeps the checksum from
    // being read there.
    const bool sound = whole && crc32(&bytes[at], 5 + length) == readU32(&bytes[end - 4]);
    if (!sound) {
      // Only the last record may be cut short or torn.
      if (!whole || end == n) {
        journal->tornTail = true;
        break;
      }
      return false;
    }
    Reader r(&bytes[at + 5], length);
    if (!takeRecord(bytes[at], r, *journal, static_cast<int64_t>(at))) return false;
    at = end;
  }
  // After a torn record `at` still marks that record's start, so the valid part ends just before
  // it.
  journal->validBytes = static_cast<int64_t>(journal->tornTail ? at : n);
  return true;
}

namespace {

// The bytes of the journal at `resolved`; false when it does not exist.
bool readJournalBytes(Env& env, const std::string& resolved, std::vector<uint8_t>* bytes) {
  std::unique_ptr<File> file = env.open(resolved, OpenMode::kRead);
  if (!file) {
    // Only a missing file counts as no journal. Any other failure to open stops the run, so an
    // unreadable journal is not mistaken for an absent one.
    if (env.lastError() == ENOENT) return false;
    stopReadingJournal(StopOp::kOpen, resolved, env.lastError());
  }
  FileStatus status;
  if (!file->status(&status)) stopReadingJournal(StopOp::kRead, resolved, file->lastError());
  bytes->resize(static_cast<size_t>(std::max<int64_t>(status.size, 0)));
  const ReadResult got = file->read(bytes->data(), bytes->size());
  if (got.failed) stopReadingJournal(StopOp::kRead, resolved, file->lastError());
  // The read may give fewer bytes than the status promised, and the zero bytes left over must not
  // be parsed as records.
  bytes->resize(got.bytes);
  file->close();
  return true;
}

Journal parseOrStop(const std::vector<uint8_t>& bytes, const std::string& resolved) {
  Journal journal;
  uint16_t version = 0;
  if (!parseJournal(bytes, &journal, &version)) {
    const bool otherVersion = version != 0 && version != kUndoJournalVersion;
    stopReadingJournal(otherVersion ? StopOp::kUnknownVersion : StopOp::kDamaged, resolved, 0);
  }
  return journal;
}

}  // namespace

// Leaves the file as it is: a torn end is reported in the result, and only JournalFile::open cuts
// it off.
Journal readJournal(Env& env, const std::string& path) {
  const std::string resolved = resolvePath(env, path);
  std::vector<uint8_t> bytes;
  if (!readJournalBytes(env, resolved, &bytes)) return Journal{};
  return parseOrStop(bytes, resolved);
}

// After finish() `file_` is empty, so nothing is synced or closed twice.
JournalFile::~JournalFile() {
  // A run that stops still leaves its records on the disk; a failure here
  // has no one left to tell.
  if (file_) {
    (void)file_->sync();
    (void)file_->close();
  }
}

const Journal& JournalFile::open(bool pruneForNewRun) {
  resolved_ = resolvePath(env_, path_);
  std::vector<uint8_t> bytes;
  if (readJournalBytes(env_, resolved_, &bytes)) journal_ = parseOrStop(bytes, resolved_);
  int64_t keepFrom = -1;
  if (pruneForNewRun) {
    // Counts back from the newest run, passing over runs that changed no users. With a limit of 2
    // and changing runs at offsets 8, 200 and 500, the journal is kept from 200 on. If the limit
    // is reached only at the oldest run, there is nothing to drop.
    size_t counted = 0;
    for (auto run = journal_.runs.rbegin(); run != journal_.runs.rend(); ++run) {
      if (!run->changedUsers()) continue;
      if (++counted == kKeptRuns) {
        if (run != std::prev(journal_.runs.rend())) keepFrom = run->offset;
        break;
      }
    }
  }
  if (journal_.tornTail || keepFrom >= 0) {
    rewrite(bytes, keepFrom);
    // Parsing again brings the run offsets and `validBytes` in line with the shortened file.
    journal_ = parseOrStop(bytes, resolved_);
  }
  // Opened only after any rewrite, because a handle taken earlier would still refer to the file
  // that the rename replaced.
  file_ = env_.open(resolved_, OpenMode::kAppend);
  if (!file_) stopWritingJournal(StopOp::kOpen, resolved_, env_.lastError());
  journal_.exists = true;
  return journal_;
}

void JournalFile::rewrite(std::vector<uint8_t>& bytes, int64_t keepFrom) {
  // The file header, then the records from the oldest run kept on, without
  // a torn record at the end.
  std::vector<uint8_t> kept = fileHeader();
  const auto validEnd = static_cast<size_t>(std::max<int64_t>(journal_.validBytes, 0));
  const size_t from = keepFrom >= 0 ? static_cast<size_t>(keepFrom) : kFileHeaderSize;
  if (validEnd > from) kept.insert(kept.end(), bytes.begin() + from, bytes.begin() + validEnd);

  const size_t slash = resolved_.rfind('/');
  // The temporary file goes in the journal's own directory, since a rename cannot be relied on to
  // cross file systems.
  const std::string dir = slash == std::string::npos ? "" : resolved_.substr(0, slash + 1);
  const std::string temp = resolvePath(env_, dir + kUndoJournalTempName);
  std::unique_ptr<File> out = env_.open(temp, OpenMode::kWriteTruncate);
  if (!out) stopWritingJournal(StopOp::kOpen, temp, env_.lastError());
  if (!out->write(kept.data(), kept.size()))
    stopWritingJournal(StopOp::kWrite, temp, out->lastError());
  // The contents are synced before the rename, so the journal's name does not come to stand for
  // data that has not reached the disk.
  if (!out->sync()) stopWritingJournal(StopOp::kSync, temp, out->lastError());
  if (!out->close()) stopWritingJournal(StopOp::kWrite, temp, out->lastError());
  if (!env_.rename(temp, resolved_))
    stopWritingJournal(StopOp::kRename, resolved_, env_.lastError());
  // Hands the new contents back to open(), which parses them without reading the file again.
  bytes = std::move(kept);
}

// Does nothing before open() or after finish(). Only `validBytes` follows the appended data; the
// runs in the Journal that open() returned do not gain the new record.
void JournalFile::append(const std::vector<uint8_t>& record) {
  if (!file_) return;
  // A new or emptied journal gets its file header with the first record.
  if (journal_.validBytes == 0) {
    std::vector<uint8_t> first = fileHeader();
    first.insert(first.end(), record.begin(), record.end());
    if (!file_->write(first.data(), first.size()))
      stopWritingJournal(StopOp::kWrite, resolved_, file_->lastError());
    journal_.validBytes = static_cast<int64_t>(first.size());
    return;
  }
  if (!file_->write(record.data(), record.size()))
    stopWritingJournal(StopOp::kWrite, resolved_, file_->lastError());
  journal_.validBytes += static_cast<int64_t>(record.size());
}

void JournalFile::finish() {
  if (!file_) return;
  // The handle is taken out first, so a second call does nothing and later appends are ignored.
  std::unique_ptr<File> file = std::move(file_);
  if (!file->sync()) stopWritingJournal(StopOp::kSync, resolved_, file->lastError());
  if (!file->close()) stopWritingJournal(StopOp::kWrite, resolved_, file->lastError());
}

}  // namespace harrowix
