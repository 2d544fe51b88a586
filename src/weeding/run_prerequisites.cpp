#include "weeding/run_prerequisites.h"

#include <cerrno>
#include <memory>
#include <string>

#include "base/fatal_stop.h"
#include "base/file_names.h"
#include "bbsfiles/file_util.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "weeding/run_progress.h"

namespace harrowix {

namespace {

// Opens the file at `built` as the later step does and closes it again.
void checkOpens(Env& env, const std::string& built, OpenMode mode, StopFile which,
                StopSide side = StopSide::kAny) {
  const std::string path = resolvePath(env, built);
  std::unique_ptr<File> file = env.open(path, mode);
  if (!file) stopOpening(env, which, path, env.lastError(), side);
  file->close();
}

// users.tmp can be made in its directory: the rebuild creates it there (a
// stale one is replaced), and only what the file layer's rule lets stand
// may stand there.
void checkIndexTemp(Env& env, const std::string& temp) {
  TempPlace place = TempPlace::kFree;
  stopOn(checkTempPlace(env, temp, StopFile::kIndexTemp, &place));
  if (!env.mayCreateIn(parentDirectory(temp)))
    fatalStop({StopFile::kIndexTemp, StopOp::kOpen}, temp, env.lastError(), StopSide::kWriting);
}

// users.tmp can be renamed over the file the index names: its links
// followed, on the same mount as users.tmp.
void checkIndexRename(Env& env, const std::string& index, const std::string& temp) {
  std::string destination;
  if (!env.followLinks(index, &destination))
    fatalStop({StopFile::kIndex, StopOp::kRename}, index, env.lastError(), StopSide::kWriting);
  FileStatus from, to;
  // A directory that cannot be asked about is left to the rename itself.
  if (!env.status(parentDirectory(temp), &from) || !env.status(parentDirectory(destination), &to))
    return;
  if (!sameMount(from, to))
    fatalStop({StopFile::kIndex, StopOp::kRename}, destination, EXDEV, StopSide::kWriting);
}

// Every check, in the order the run meets the files: the first weeded
// user's mail and short messages, then the index rebuild, then the count.
void checkAll(Env& env, const BoardPaths& paths) {
  checkOpens(env, paths.mailHeaderFile, OpenMode::kReadWrite, StopFile::kMail);
  checkOpens(env, paths.shortMessageFile, OpenMode::kReadWrite, StopFile::kShortMessages);
  checkOpens(env, paths.userIndex, OpenMode::kRead, StopFile::kIndex, StopSide::kWriting);
  const std::string index = resolvePath(env, paths.userIndex);
  const std::string temp = resolvePath(env, kIndexTempName);
  checkIndexTemp(env, temp);
  checkIndexRename(env, index, temp);
  checkOpens(env, kConfigFileName, OpenMode::kReadWrite, StopFile::kConfig);
}

}  // namespace

void checkBeforeFirstChange(RunContext& ctx) {
  if (ctx.prerequisitesChecked) return;
  ctx.prerequisitesChecked = true;
  try {
    checkAll(ctx.env, ctx.paths);
  } catch (const FatalStop& stop) {
    throw StopBeforeChange(stop);
  }
}

void checkWeedCap(const RunContext& ctx, size_t weeded, size_t examined) {
  const WeedCap& cap = ctx.options.maxWeed;
  if (!overWeedCap(cap, weeded, examined)) return;
  throw StopBeforeChange(
      FatalStop({StopFile::kNone, StopOp::kOverWeedCap}, overWeedCapText(cap, weeded, examined)));
}

}  // namespace harrowix
