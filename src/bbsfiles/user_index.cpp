#include "bbsfiles/user_index.h"

#include <algorithm>
#include <set>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/file_util.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";
// The entries kept are written out once this many bytes have gathered.
constexpr size_t kWriteBlock = kReplaceBlock;
constexpr size_t kEntry = userindex::kRecordSize;
// The new index replaces the old one through users.tmp. An index that is a
// symbolic link stays one: the new index replaces the file the link leads to.
// users.tmp stays where a replacement stops, as the rebuild always left it.
constexpr ReplaceStops kReplaceStops = {kRebuildFailed, StopFile::kIndexTemp, StopFile::kIndex,
                                        FailedTemporary::kLeft};

[[noreturn]] void stop(StopFile which, StopOp op, const std::string& path, int error) {
  fatalStop(kRebuildFailed, {which, op}, path, error);
}

// The bytes after the last whole entry of an open index.
std::vector<uint8_t> trailingBytes(File& in, const std::string& index) {
  FileStatus status;
  if (!in.status(&status)) stop(StopFile::kIndex, StopOp::kRead, index, in.lastError());
  const auto rest = static_cast<size_t>(status.size % static_cast<int64_t>(kEntry));
  std::vector<uint8_t> bytes(rest);
  if (rest == 0) return bytes;
  if (!in.seek(status.size - static_cast<int64_t>(rest)))
    stop(StopFile::kIndex, StopOp::kPosition, index, in.lastError());
  const ReadResult got = in.read(bytes.data(), rest);
  if (got.failed) stopReading(StopFile::kIndex, index, in.lastError());
  bytes.resize(got.bytes);
  return bytes;
}

int16_t entryUser(const uint8_t* entry) {
  return decodeInt16(entry + userindex::kUserNumber);
}

}  // namespace

void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers, const IndexDropHook& beforeRename) {
  const std::string index = resolvePath(env, indexPath);
  const std::string temp = resolvePath(env, kIndexTempName);
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) stop(StopFile::kIndex, StopOp::kOpen, index, env.lastError());
  FileReplacement out(env, temp, index, kReplaceStops);
  std::vector<uint8_t> kept;
  const auto writeKept = [&] {
    out.write(kept.data(), kept.size());
    kept.clear();
  };
  const UserSet weeded(weededUsers);
  IndexDrops drops;
  int16_t anchor = kNoAnchor;
  RecordFile entries(std::move(in), kEntry, StopFile::kIndex);
  scanRecords(entries, [&](std::vector<uint8_t>& entry, int64_t position, int64_t) {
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
  if (beforeRename) drops.trailing = trailingBytes(entries.file(), index);
  entries.close();
  if (beforeRename) beforeRename(drops);
  out.commit();
}

namespace {

std::vector<uint8_t> readIndex(Env& env, const std::string& index) {
  WholeFile whole = readWholeFile(env, index);
  switch (whole.failed) {
    case ReadStep::kNone:
      break;
    case ReadStep::kOpen:
      stop(StopFile::kIndex, StopOp::kOpen, index, whole.error);
    case ReadStep::kStatus:
    case ReadStep::kTooLarge:
      stop(StopFile::kIndex, StopOp::kRead, index, whole.error);
    case ReadStep::kRead:
      stopReading(StopFile::kIndex, index, whole.error);
  }
  return std::move(whole.bytes);
}

std::string entryText(const uint8_t* entry) {
  return std::string(reinterpret_cast<const char*>(entry), kEntry);
}

// The index as it is now: its whole entries.
struct IndexNow {
  const std::vector<uint8_t>& bytes;
  size_t count = bytes.size() / kEntry;
  const uint8_t* entry(size_t i) const { return bytes.data() + i * kEntry; }
};

// The entry of the index now that an entry goes back after when it followed
// `keptBefore` entries that stayed (-1: before the first): the entry it
// followed, found at its old place, or else where that user's entry now lies.
int64_t anchorPlace(const IndexNow& now, const DroppedEntry& e, int64_t keptBefore) {
  if (e.anchorUser == kNoAnchor) return -1;
  const auto count = static_cast<int64_t>(now.count);
  const bool atOldPlace = keptBefore >= 1 && keptBefore <= count &&
                          entryUser(now.entry(static_cast<size_t>(keptBefore - 1))) == e.anchorUser;
  if (!atOldPlace) {
    for (size_t i = 0; i < now.count; ++i) {
      if (entryUser(now.entry(i)) == e.anchorUser) return static_cast<int64_t>(i);
    }
  }
  return std::min(keptBefore, count) - 1;
}

// An entry to put back, after entry `first` of the index now (-1: before the
// first).
using Insert = std::pair<int64_t, const DroppedEntry*>;

struct Placement {
  IndexRestore result;
  std::vector<Insert> inserts;  // in the order of the old positions
};

// Where each dropped entry of the users restored goes back, and which of
// them the index holds already.
Placement placeEntries(const IndexNow& now, const std::vector<DroppedEntry>& sorted,
                       const UserSet& restored) {
  std::set<std::string> present;
  for (size_t i = 0; i < now.count; ++i)
    present.insert(entryText(now.entry(i)));
  Placement placed;
  std::set<std::string> earlierDrops;
  for (size_t d = 0; d < sorted.size(); ++d) {
    const DroppedEntry& e = sorted[d];
    const std::string text = entryText(e.bytes.data());
    if (!restored.contains(entryUser(e.bytes.data()))) {
      earlierDrops.insert(text);
      continue;
    }
    if (present.count(text)) {
      placed.result.alreadyThere.push_back(e.position);
      earlierDrops.insert(text);
      continue;
    }
    // Entries that stayed before it in the old index.
    const int64_t keptBefore = static_cast<int64_t>(e.position) - static_cast<int64_t>(d);
    int64_t after = anchorPlace(now, e, keptBefore);
    // Past the entries dropped before it that an earlier undo put back.
    while (after + 1 < static_cast<int64_t>(now.count) &&
           earlierDrops.count(entryText(now.entry(static_cast<size_t>(after + 1)))))
      ++after;
    earlierDrops.insert(text);
    placed.inserts.emplace_back(after, &e);
    placed.result.putBack.push_back(e.position);
  }
  return placed;
}

// The index now with the entries inserted and `trailing` at the end.
std::vector<uint8_t> restoredIndex(const IndexNow& now, std::vector<Insert> inserts,
                                   const std::vector<uint8_t>& trailing) {
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const Insert& a, const Insert& b) { return a.first < b.first; });
  std::vector<uint8_t> bytes;
  bytes.reserve(now.bytes.size() + inserts.size() * kEntry + trailing.size());
  auto next = inserts.begin();
  for (int64_t i = -1; i < static_cast<int64_t>(now.count); ++i) {
    if (i >= 0) {
      const uint8_t* entry = now.entry(static_cast<size_t>(i));
      bytes.insert(bytes.end(), entry, entry + kEntry);
    }
    for (; next != inserts.end() && next->first == i; ++next)
      bytes.insert(bytes.end(), next->second->bytes.begin(), next->second->bytes.end());
  }
  bytes.insert(bytes.end(), now.entry(now.count), now.bytes.data() + now.bytes.size());
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  return bytes;
}

}  // namespace

IndexRestore restoreIndexEntries(Env& env, const std::string& indexPath, const IndexDrops& drops,
                                 const std::vector<int16_t>& users, bool withTrailing) {
  const std::string index = resolvePath(env, indexPath);
  const std::vector<uint8_t> bytes = readIndex(env, index);
  const IndexNow now{bytes};
  std::vector<DroppedEntry> sorted = drops.entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const DroppedEntry& a, const DroppedEntry& b) { return a.position < b.position; });
  Placement placed = placeEntries(now, sorted, UserSet(users));
  const bool addTrailing = withTrailing && bytes.size() % kEntry == 0 && !drops.trailing.empty();
  if (placed.inserts.empty() && !addTrailing) return placed.result;
  placed.result.trailingPutBack = addTrailing;
  const std::string temp = resolvePath(env, kIndexTempName);
  replaceFile(env, index, temp,
              restoredIndex(now, std::move(placed.inserts),
                            addTrailing ? drops.trailing : std::vector<uint8_t>{}),
              kReplaceStops);
  return placed.result;
}

}  // namespace harrowix
