#include "bbsfiles/user_index.h"

#include <algorithm>
#include <set>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

// The entries kept are written out once this many bytes have gathered.
constexpr size_t kWriteBlock = 256 * 1024;
constexpr size_t kEntry = userindex::kRecordSize;

// "Error rebuilding user index!", the one message of the rebuild's own calls.
[[noreturn]] void stop(StopFile which, StopOp op, const std::string& path, int error) {
  fatalStop({which, op}, path, error, StopSide::kWriting);
}

void writeTemp(File& out, const std::string& temp, const uint8_t* bytes, size_t n) {
  if (n > 0 && !out.write(bytes, n))
    stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out.lastError());
}

// The new index must be on the disk before it replaces the old one. An
// index that is a symbolic link stays one: the new index replaces the file
// the link leads to.
void replaceIndex(Env& env, File& out, const std::string& temp, const std::string& index) {
  if (!out.sync()) stop(StopFile::kIndexTemp, StopOp::kSync, temp, out.lastError());
  if (!out.close()) stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out.lastError());
  std::string destination;
  if (!env.followLinks(index, &destination))
    stop(StopFile::kIndex, StopOp::kRename, index, env.lastError());
  if (!env.rename(temp, destination))
    stop(StopFile::kIndex, StopOp::kRename, destination, env.lastError());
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
  std::unique_ptr<File> out = env.open(temp, OpenMode::kWriteTruncate);
  if (!out) stop(StopFile::kIndexTemp, StopOp::kOpen, temp, env.lastError());
  std::vector<uint8_t> kept;
  const auto writeKept = [&] {
    writeTemp(*out, temp, kept.data(), kept.size());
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
  replaceIndex(env, *out, temp, index);
}

IndexRestore restoreIndexEntries(Env& env, const std::string& indexPath, const IndexDrops& drops,
                                 const std::vector<int16_t>& users, bool withTrailing) {
  const std::string index = resolvePath(env, indexPath);
  std::vector<uint8_t> now;
  {
    std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
    if (!in) stop(StopFile::kIndex, StopOp::kOpen, index, env.lastError());
    FileStatus status;
    if (!in->status(&status)) stop(StopFile::kIndex, StopOp::kRead, index, in->lastError());
    now.resize(static_cast<size_t>(std::max<int64_t>(status.size, 0)));
    const ReadResult got = in->read(now.data(), now.size());
    if (got.failed) stopReading(StopFile::kIndex, index, in->lastError());
    now.resize(got.bytes);
    in->close();
  }
  const size_t count = now.size() / kEntry;
  const size_t tail = now.size() % kEntry;
  const auto entryAt = [&](size_t i) { return now.data() + i * kEntry; };
  const auto entryText = [](const uint8_t* e) {
    return std::string(reinterpret_cast<const char*>(e), kEntry);
  };
  std::set<std::string> present;
  for (size_t i = 0; i < count; ++i)
    present.insert(entryText(entryAt(i)));

  // Where each entry to put back goes: after entry `after` of the index as it
  // is now (-1: before the first), in the order of the old positions.
  const UserSet restored(users);
  IndexRestore result;
  std::vector<std::pair<int64_t, const DroppedEntry*>> inserts;
  std::vector<DroppedEntry> sorted = drops.entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const DroppedEntry& a, const DroppedEntry& b) { return a.position < b.position; });
  std::set<std::string> earlierDrops;
  for (size_t d = 0; d < sorted.size(); ++d) {
    const DroppedEntry& e = sorted[d];
    const std::string text = entryText(e.bytes.data());
    if (!restored.contains(entryUser(e.bytes.data()))) {
      earlierDrops.insert(text);
      continue;
    }
    if (present.count(text)) {
      result.alreadyThere.push_back(e.position);
      earlierDrops.insert(text);
      continue;
    }
    // Entries that stayed before it in the old index.
    const int64_t keptBefore = static_cast<int64_t>(e.position) - static_cast<int64_t>(d);
    int64_t after = -1;
    if (e.anchorUser != kNoAnchor) {
      after = std::min<int64_t>(keptBefore, static_cast<int64_t>(count)) - 1;
      const bool atOldPlace =
          keptBefore >= 1 && keptBefore <= static_cast<int64_t>(count) &&
          entryUser(entryAt(static_cast<size_t>(keptBefore - 1))) == e.anchorUser;
      if (!atOldPlace) {
        for (size_t i = 0; i < count; ++i) {
          if (entryUser(entryAt(i)) == e.anchorUser) {
            after = static_cast<int64_t>(i);
            break;
          }
        }
      }
    }
    // Past the entries dropped before it that an earlier undo put back.
    while (after + 1 < static_cast<int64_t>(count) &&
           earlierDrops.count(entryText(entryAt(static_cast<size_t>(after + 1)))))
      ++after;
    earlierDrops.insert(text);
    inserts.emplace_back(after, &e);
    result.putBack.push_back(e.position);
  }
  const bool addTrailing = withTrailing && tail == 0 && !drops.trailing.empty();
  if (inserts.empty() && !addTrailing) return result;
  result.trailingPutBack = addTrailing;
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::string temp = resolvePath(env, kIndexTempName);
  std::unique_ptr<File> out = env.open(temp, OpenMode::kWriteTruncate);
  if (!out) stop(StopFile::kIndexTemp, StopOp::kOpen, temp, env.lastError());
  std::vector<uint8_t> bytes;
  bytes.reserve(now.size() + inserts.size() * kEntry + drops.trailing.size());
  auto next = inserts.begin();
  for (int64_t i = -1; i < static_cast<int64_t>(count); ++i) {
    if (i >= 0)
      bytes.insert(bytes.end(), entryAt(static_cast<size_t>(i)),
                   entryAt(static_cast<size_t>(i)) + kEntry);
    for (; next != inserts.end() && next->first == i; ++next)
      bytes.insert(bytes.end(), next->second->bytes.begin(), next->second->bytes.end());
  }
  bytes.insert(bytes.end(), now.begin() + static_cast<long>(count * kEntry), now.end());
  if (addTrailing) bytes.insert(bytes.end(), drops.trailing.begin(), drops.trailing.end());
  for (size_t at = 0; at < bytes.size(); at += kWriteBlock)
    writeTemp(*out, temp, bytes.data() + at, std::min(kWriteBlock, bytes.size() - at));
  replaceIndex(env, *out, temp, index);
  return result;
}

}  // namespace harrowix
