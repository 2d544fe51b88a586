#include "bbsfiles/user_index.h"

#include <algorithm>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";
// The entries kept are written out once this many bytes have gathered.
constexpr size_t kWriteBlock = 256 * 1024;
constexpr size_t kEntry = userindex::kRecordSize;

[[noreturn]] void stop(StopFile which, StopOp op, const std::string& path, int error) {
  fatalStop(kRebuildFailed, {which, op}, path, error);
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

std::vector<uint8_t> readUserIndex(Env& env, const std::string& indexPath) {
  const std::string index = resolvePath(env, indexPath);
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) stop(StopFile::kIndex, StopOp::kOpen, index, env.lastError());
  FileStatus status;
  if (!in->status(&status)) stop(StopFile::kIndex, StopOp::kRead, index, in->lastError());
  std::vector<uint8_t> now(static_cast<size_t>(std::max<int64_t>(status.size, 0)));
  const ReadResult got = in->read(now.data(), now.size());
  if (got.failed) stopReading(StopFile::kIndex, index, in->lastError());
  now.resize(got.bytes);
  in->close();
  return now;
}

void replaceUserIndex(Env& env, const std::string& indexPath, const std::vector<uint8_t>& bytes) {
  const std::string index = resolvePath(env, indexPath);
  const std::string temp = resolvePath(env, kIndexTempName);
  std::unique_ptr<File> out = env.open(temp, OpenMode::kWriteTruncate);
  if (!out) stop(StopFile::kIndexTemp, StopOp::kOpen, temp, env.lastError());
  for (size_t at = 0; at < bytes.size(); at += kWriteBlock)
    writeTemp(*out, temp, bytes.data() + at, std::min(kWriteBlock, bytes.size() - at));
  replaceIndex(env, *out, temp, index);
}

}  // namespace harrowix
