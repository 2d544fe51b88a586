#include "weeding/board_account.h"

#include <memory>

#include "base/fatal_stop.h"
#include "bbsfiles/link_rule.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// "4242:4242", the path of an account's stops.
std::string idsText(const WorkingAccount& account) {
  return std::to_string(account.user) + ":" + std::to_string(account.group);
}

// Whether `status` is a file of root's that the account may be given: a
// regular file with one name (another name could be a file outside the
// board).
bool givable(const FileStatus& status) {
  return status.type == FileType::kRegular && status.owner == 0 && status.hardLinks == 1;
}

// Gives the file at `path` to the account; false where it is none to give.
bool giveFile(Env& env, const std::string& path, const WorkingAccount& account) {
  FileStatus place;
  if (refusedLink(env, path) || !env.linkStatus(path, &place) || !givable(place)) return false;
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  FileStatus opened;
  // The file opened must be the one asked about: a link put there since is
  // not followed to another file.
  if (!file || !file->status(&opened) || opened.device != place.device ||
      opened.inode != place.inode || !givable(opened))
    return false;
  return file->setOwner(account.user, account.group);
}

}  // namespace

WorkingAccount chooseAccount(Env& env, Credentials& credentials, bool asRoot) {
  WorkingAccount account;
  account.user = credentials.effectiveUser();
  if (account.user != 0) return account;
  FileStatus board;
  account.kind = AccountKind::kRootsBoard;
  if (!env.status(".", &board) || board.owner == 0) return account;
  account.kind = asRoot ? AccountKind::kRootKept : AccountKind::kBoardAccount;
  if (asRoot) return account;
  account.user = board.owner;
  account.group = board.group;
  return account;
}

std::vector<std::string> giveRunFiles(Env& env, const BoardPaths& paths,
                                      const WorkingAccount& account) {
  std::vector<std::string> given;
  for (const std::string& file : {paths.undoJournal, paths.activityLog, paths.lastRunFile}) {
    const std::string path = resolvePath(env, file);
    if (giveFile(env, path, account)) given.push_back(path);
  }
  return given;
}

void takeAccount(Credentials& credentials, const WorkingAccount& account) {
  if (!credentials.setGroups(credentials.groupsOf(account.user, account.group)))
    fatalStop({StopFile::kNone, StopOp::kSetGroups}, idsText(account), credentials.lastError());
  if (!credentials.setGroupIds(account.group))
    fatalStop({StopFile::kNone, StopOp::kSetGroupIds}, idsText(account), credentials.lastError());
  if (!credentials.setUserIds(account.user))
    fatalStop({StopFile::kNone, StopOp::kSetUserIds}, idsText(account), credentials.lastError());
}

namespace {

// The files of earlier runs given to the account, and the line that says so.
void giveFilesOfEarlierRuns(Env& env, const WorkingAccount& account, Diagnostics& diagnostics,
                            const std::string& logName) {
  BoardPaths paths;
  if (refusedLink(env, resolvePath(env, kConfigFileName, NameLinks::kNoFollow))) return;
  try {
    paths = readSystemConfig(env, logName).paths;
  } catch (const FatalStop&) {
    // The program reads it again as the account, and stops as it says.
    return;
  }
  const std::vector<std::string> given = giveRunFiles(env, paths, account);
  if (given.empty()) return;
  std::string names;
  for (const std::string& path : given)
    names += (names.empty() ? "" : ", ") + path;
  diagnostics.report("gave " + names + " of earlier runs as root to " + idsText(account) +
                     ", the owner of the board's directory, as which it works");
}

}  // namespace

WorkingAccount workAsBoardAccount(Env& env, Credentials* credentials, Diagnostics& diagnostics,
                                  const AccountRequest& request) {
  if (!credentials) return WorkingAccount{};
  const WorkingAccount account = chooseAccount(env, *credentials, request.asRoot);
  if (account.kind != AccountKind::kBoardAccount) return account;
  if (request.giveFiles) giveFilesOfEarlierRuns(env, account, diagnostics, request.logName);
  takeAccount(*credentials, account);
  return account;
}

std::string accountText(const WorkingAccount& account) {
  switch (account.kind) {
    case AccountKind::kCaller:
      return "as user " + std::to_string(account.user) + ", who runs it";
    case AccountKind::kRootsBoard:
      return "as root, the owner of the board's directory";
    case AccountKind::kRootKept:
      return "as root (--as-root), on a board whose directory is another account's";
    case AccountKind::kBoardAccount:
      break;
  }
  return "as user " + std::to_string(account.user) + ", group " + std::to_string(account.group) +
         ", the owner of the board's directory (--as-root keeps root)";
}

}  // namespace harrowix
