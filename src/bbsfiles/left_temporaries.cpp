#include "bbsfiles/left_temporaries.h"

#include <cerrno>

#include "base/file_names.h"
#include "base/stop_catalogue.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// Removes the temporary at `temp` when it is a regular file. Between the
// question and the removal something else may take its place; the removal
// then takes away at most a link itself, never what it leads to.
void removeIfRegular(Env& env, const std::string& temp, Diagnostics& notices) {
  FileStatus there;
  if (!env.linkStatus(temp, &there)) {
    const int error = env.lastError();
    if (error != ENOENT)
      notices.report(temp + ": cannot ask whether a run left it behind (" + systemReason(error) +
                     ")");
    return;
  }
  if (there.type != FileType::kRegular) return;
  if (!env.remove(temp))
    notices.report(temp + ": cannot remove this temporary a run left behind (" +
                   systemReason(env.lastError()) + ")");
}

}  // namespace

std::string temporaryBeside(Env& env, const std::string& path, const char* name) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return resolvePath(env, directory + name);
}

void removeLeftTemporaries(Env& env, const BoardPaths& paths, Diagnostics& notices) {
  const std::string temps[] = {
      temporaryBeside(env, resolvePath(env, paths.lastRunFile), kLastRunTempName),
      resolvePath(env, kIndexTempName),
      temporaryBeside(env, resolvePath(env, paths.undoJournal), kUndoJournalTempName),
  };
  for (const std::string& temp : temps)
    removeIfRegular(env, temp, notices);
}

}  // namespace harrowix
