#include "bbsfiles/user_index.h"

#include <algorithm>
#include <cstring>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/file_util.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

// The entries kept are written out once this many bytes have gathered.
constexpr size_t kWriteBlock = kReplaceBlock;
constexpr size_t kEntry = userindex::kRecordSize;
// The new index replaces the old one through users.tmp. An index that is a
// symbolic link stays one: the new index replaces the file the link leads to.
// users.tmp stays where a replacement stops, as the rebuild always left it.
constexpr ReplaceStops kReplaceStops = {StopFile::kIndexTemp, StopFile::kIndex,
                                        FailedTemporary::kLeft};

// "Error rebuilding user index!", the one message of the rebuild's own calls.
[[noreturn]] void stop(StopFile which, StopOp op, const std::string& path, int error) {
  fatalStop({which, op}, path, error, StopSide::kWriting);
}

// The bytes after the last whole entry of an open index.
std::vector<uint8_t> trailingBytes(File& in, const std::string& index) {
  FileStatus status;
  if (!in.status(&status)) stop(StopFile::kIndex, StopOp::kRead, index, in.lastError());
  // The remainder is the length of the tail: a file two bytes longer than three whole entries
  // gives 2, and one of whole entries only gives 0.
  const auto rest = static_cast<size_t>(status.size % static_cast<int64_t>(kEntry));
  std::vector<uint8_t> bytes(rest);
  if (rest == 0) return bytes;
  if (!in.seek(status.size - static_cast<int64_t>(rest)))
    stop(StopFile::kIndex, StopOp::kPosition, index, in.lastError());
  const ReadResult got = in.read(bytes.data(), rest);
  if (got.failed) stopReading(StopFile::kIndex, index, in.lastError());
  // A read that ends early shrinks the result to the bytes that arrived, so no zero padding passes
  // for file content.
  bytes.resize(got.bytes);
  return bytes;
}

int16_t entryUser(const uint8_t* entry) {
  return decodeInt16(entry + userindex::kUserNumber);
}

}  // namespace

namespace {

// What a read of the index saw: its entries and trailing bytes summed
// into two words, the second of the running sums so that the order counts
// (a sum a word at a time: a CRC of a large index cost more than its read),
// and its length.
struct IndexSeen {
  uint64_t sum = 0, sumOfSums = 0;
  int64_t bytes = 0;
  void add(const uint8_t* data, size_t n) {
    size_t at = 0;
    for (; at + 8 <= n; at += 8) {
      uint64_t word;
      std::memcpy(&word, data + at, 8);
      sum += word;
      sumOfSums += sum;
    }
    uint64_t tail = 0;
    if (n > at) std::memcpy(&tail, data + at, n - at);
    sum += tail + n;
    sumOfSums += sum;
    bytes += static_cast<int64_t>(n);
  }
  bool operator==(const IndexSeen& o) const {
    return sum == o.sum && sumOfSums == o.sumOfSums && bytes == o.bytes;
  }
};

IndexSeen seenNow(Env& env, const std::string& index) {
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) stopOpening(env, StopFile::kIndex, index, env.lastError(), StopSide::kWriting);
  RecordFile entries(std::move(in), kEntry, StopFile::kIndex);
  IndexSeen seen;
  scanRecords(entries, [&](RecordView entry, int64_t, int64_t) { seen.add(entry.data(), kEntry); });
  const std::vector<uint8_t> trailing = trailingBytes(entries.file(), index);
  seen.add(trailing.data(), trailing.size());
  return seen;
}

// One rebuild into the temporary, the hook told what it drops; renamed
// over the index only when the index still holds what the rebuild read
// (read again after the hook, which waits for the disk): false when the
// BBS changed it meanwhile (a user signed up), the temporary left for the
// next try to replace.
bool rebuildOnce(Env& env, const std::string& index, const std::string& temp, const UserSet& weeded,
                 const IndexDropHook& beforeRename, Diagnostics* notices) {
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) stopOpening(env, StopFile::kIndex, index, env.lastError(), StopSide::kWriting);
  FileReplacement out(env, temp, index, kReplaceStops, notices);
  std::vector<uint8_t> kept;
  const auto writeKept = [&] {
    out.write(kept.data(), kept.size());
    kept.clear();
  };
  IndexDrops drops;
  IndexSeen seen;
  int16_t anchor = kNoAnchor;
  RecordFile entries(std::move(in), kEntry, StopFile::kIndex);
  scanRecords(entries, [&](RecordView entry, int64_t position, int64_t) {
    seen.add(entry.data(), kEntry);
    const int16_t user = entryUser(entry.data());
    ++drops.oldEntries;
    if (weeded.contains(user)) {
      if (!beforeRename) return;
      DroppedEntry dropped;
      dropped.position = static_cast<uint32_t>(position / static_cast<int64_t>(kEntry));
      dropped.anchorUser = anchor;
      std::copy(entry.begin(), entry.end(), dropped.bytes.begin());
      drops.entries.push_back(dropped);
      return;
    }
    anchor = user;
    kept.insert(kept.end(), entry.begin(), entry.end());
    if (kept.size() >= kWriteBlock) writeKept();
  });
  writeKept();
  drops.trailing = trailingBytes(entries.file(), index);
  seen.add(drops.trailing.data(), drops.trailing.size());
  entries.close();
  if (beforeRename) beforeRename(drops);
  if (!(seenNow(env, index) == seen)) return false;
  out.commit();
  return true;
}

}  // namespace

void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers, const IndexDropHook& beforeRename,
                      Diagnostics* notices) {
  const std::string index = resolvePath(env, indexPath);
  const std::string temp = resolvePath(env, kIndexTempName);
  const UserSet weeded(weededUsers);
  // A try repeats only when the BBS changed the index again since.
  while (!rebuildOnce(env, index, temp, weeded, beforeRename, notices)) {
  }
}

std::vector<uint8_t> readUserIndex(Env& env, const std::string& indexPath) {
  const std::string index = resolvePath(env, indexPath);
  WholeFile whole = readWholeFile(env, index);
  // A file whose status cannot be had or that is too large is reported as a read failure.
  switch (whole.failed) {
    case ReadStep::kNone:
      break;
    case ReadStep::kOpen:
      stopOpening(env, StopFile::kIndex, index, whole.error, StopSide::kWriting);
    case ReadStep::kStatus:
    case ReadStep::kTooLarge:
      stop(StopFile::kIndex, StopOp::kRead, index, whole.error);
    case ReadStep::kRead:
      stopReading(StopFile::kIndex, index, whole.error);
  }
  // The bytes are a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(whole.bytes);
}

bool userIndexNamesAny(Env& env, const std::string& indexPath, const std::vector<int16_t>& users) {
  const std::vector<uint8_t> bytes = readUserIndex(env, indexPath);
  const UserSet named(users);
  // The bound is a sum because size minus kEntry would wrap for an index shorter than one entry. A
  // partial tail is never looked at.
  for (size_t at = 0; at + kEntry <= bytes.size(); at += kEntry) {
    if (named.contains(entryUser(bytes.data() + at))) return true;
  }
  return false;
}

void replaceUserIndex(Env& env, const std::string& indexPath, const std::vector<uint8_t>& bytes,
                      Diagnostics* notices) {
  const std::string index = resolvePath(env, indexPath);
  const std::string temp = resolvePath(env, kIndexTempName);
  replaceFile(env, index, temp, bytes, kReplaceStops, notices);
}

}  // namespace harrowix
