#include "bbsfiles/user_index.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {
constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";
// The entries kept are written out once this many bytes have gathered.
constexpr size_t kWriteBlock = 256 * 1024;
}  // namespace

void rebuildUserIndex(Env& env, const std::string& indexPath,
                      const std::vector<int16_t>& weededUsers) {
  const std::string index = resolvePath(env, indexPath);
  const std::string temp = resolvePath(env, kIndexTempName);
  const auto stop = [](StopFile which, StopOp op, const std::string& path, int error) {
    fatalStop(kRebuildFailed, {which, op}, path, error);
  };
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) stop(StopFile::kIndex, StopOp::kOpen, index, env.lastError());
  std::unique_ptr<File> out = env.open(temp, OpenMode::kWriteTruncate);
  if (!out) stop(StopFile::kIndexTemp, StopOp::kOpen, temp, env.lastError());
  std::vector<uint8_t> kept;
  const auto writeKept = [&] {
    if (!kept.empty() && !out->write(kept.data(), kept.size()))
      stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out->lastError());
    kept.clear();
  };
  const UserSet weeded(weededUsers);
  RecordFile entries(std::move(in), userindex::kRecordSize, StopFile::kIndex);
  scanRecords(entries, [&](std::vector<uint8_t>& entry, int64_t, int64_t) {
    if (weeded.contains(decodeInt16(&entry[userindex::kUserNumber]))) return;
    kept.insert(kept.end(), entry.begin(), entry.end());
    if (kept.size() >= kWriteBlock) writeKept();
  });
  writeKept();
  entries.close();
  // The new index must be on the disk before it replaces the old one.
  if (!out->sync()) stop(StopFile::kIndexTemp, StopOp::kSync, temp, out->lastError());
  if (!out->close()) stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out->lastError());
  // An index that is a symbolic link stays one: the new index replaces the
  // file the link leads to.
  std::string destination;
  if (!env.followLinks(index, &destination))
    stop(StopFile::kIndex, StopOp::kRename, index, env.lastError());
  if (!env.rename(temp, destination))
    stop(StopFile::kIndex, StopOp::kRename, destination, env.lastError());
}

}  // namespace harrowix
