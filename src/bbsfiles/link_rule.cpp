#include "bbsfiles/link_rule.h"

#include <cerrno>

#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// The rule for the link at `link`, or why it is not followed. A link whose
// end cannot be asked for another reason (no search access, a loop) is left
// to the open, which fails for that reason.
std::optional<StopOp> judgeLink(Env& env, const std::string& link, const FileStatus& itself) {
  FileStatus end;
  if (!env.status(link, &end)) {
    const int error = env.lastError();
    if (error == ENOENT || error == ENOTDIR) return StopOp::kLinkToNothing;
    return std::nullopt;
  }
  if (itself.owner != 0 && itself.owner != end.owner) return StopOp::kLinkOfOtherOwner;
  return std::nullopt;
}

}  // namespace

std::optional<RefusedLink> refusedLink(Env& env, const std::string& path) {
  std::string upTo;
  size_t at = 0;
  if (!path.empty() && path[0] == '/') {
    upTo = "/";
    at = 1;
  }
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty()) continue;
    if (!upTo.empty() && upTo.back() != '/') upTo += '/';
    upTo += part;
    if (part == "." || part == "..") continue;
    FileStatus itself;
    if (!env.linkStatus(upTo, &itself)) return std::nullopt;
    if (itself.type != FileType::kSymbolicLink) continue;
    if (const std::optional<StopOp> why = judgeLink(env, upTo, itself))
      return RefusedLink{upTo, *why};
  }
  return std::nullopt;
}

void refuseUnsafeLinks(Env& env, StopFile which, const std::string& path) {
  if (const std::optional<RefusedLink> refused = refusedLink(env, path))
    fatalStop({which, refused->why}, refused->link, 0, StopSide::kWriting);
}

namespace {

// The file at `path` as its open finds it, whatever the case of its name,
// looked up without following a link.
std::string foundPath(Env& env, const std::string& path) {
  return resolvePath(env, path, NameLinks::kNoFollow);
}

}  // namespace

void refuseUnsafeConfigLinks(Env& env) {
  refuseUnsafeLinks(env, StopFile::kConfig, foundPath(env, kConfigFileName));
}

void refuseUnsafeBoardLinks(Env& env, const BoardPaths& paths) {
  const struct {
    StopFile which;
    std::string path;
  } files[] = {
      {StopFile::kUsers, paths.userFile},
      {StopFile::kMail, paths.mailHeaderFile},
      {StopFile::kShortMessages, paths.shortMessageFile},
      {StopFile::kIndex, paths.userIndex},
      {StopFile::kLastRun, paths.lastRunFile},
      {StopFile::kLog, paths.activityLog},
      {StopFile::kUndoJournal, paths.undoJournal},
  };
  for (const auto& file : files)
    refuseUnsafeLinks(env, file.which, foundPath(env, file.path));
}

}  // namespace harrowix
