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
  std::unique_ptr<File> in = env.open(index, OpenMode::kRead);
  if (!in) fatalStop(kRebuildFailed);
  std::unique_ptr<File> out = env.open(temp, OpenMode::kWriteTruncate);
  if (!out) fatalStop(kRebuildFailed);
  const UserSet weeded(weededUsers);
  std::vector<uint8_t> entry(userindex::kRecordSize);
  while (in->read(entry.data(), entry.size()) == static_cast<int64_t>(entry.size())) {
    const int16_t user = decodeInt16(&entry[userindex::kUserNumber]);
    if (weeded.contains(user)) continue;
    if (!out->write(entry.data(), entry.size())) fatalStop(kRebuildFailed);
  }
  in->close();
  // The new index must be on the disk before it replaces the old one.
  if (!out->sync() || !out->close()) fatalStop(kRebuildFailed);
  if (!env.rename(temp, index)) fatalStop(kRebuildFailed);
}

}  // namespace harrowix
