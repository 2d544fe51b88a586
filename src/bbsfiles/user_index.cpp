#include "bbsfiles/user_index.h"

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {
constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";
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
  const UserSet weeded(weededUsers);
  std::vector<uint8_t> entry(userindex::kRecordSize);
  while (in->read(entry.data(), entry.size()) == static_cast<int64_t>(entry.size())) {
    const int16_t user = decodeInt16(&entry[userindex::kUserNumber]);
    if (weeded.contains(user)) continue;
    if (!out->write(entry.data(), entry.size()))
      stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out->lastError());
  }
  in->close();
  // The new index must be on the disk before it replaces the old one.
  if (!out->sync()) stop(StopFile::kIndexTemp, StopOp::kSync, temp, out->lastError());
  if (!out->close()) stop(StopFile::kIndexTemp, StopOp::kWrite, temp, out->lastError());
  if (!env.rename(temp, index)) stop(StopFile::kIndex, StopOp::kRename, index, env.lastError());
}

}  // namespace harrowix
