// As which account a program works on the board. Root on a board whose
// directory (the one that holds Vellomar.dat) belongs to another account
// works as that account, its group and the groups the user database gives
// it, before it opens anything of the board, so whoever holds the board's
// files can make it do nothing that account could not do itself; --as-root
// keeps root. The files earlier runs left as root's are given to the
// account first, so it is not locked out of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/credentials.h"
#include "bbsfiles/env.h"
#include "bbsfiles/system_config.h"
#include "console/diagnostics.h"

namespace harrowix {

enum class AccountKind {
  kCaller,        // the program does not run as root: it works as it runs
  kRootsBoard,    // root on a board of root's own
  kRootKept,      // root on another account's board, kept by --as-root
  kBoardAccount,  // root works as the board directory's owner
};

struct WorkingAccount {
  AccountKind kind = AccountKind::kCaller;
  uint32_t user = 0;  // the account it works as (the caller's effective id)
  uint32_t group = 0;
};

// The decision, from who runs the program and who owns the current
// directory; nothing is changed.
WorkingAccount chooseAccount(Env& env, Credentials& credentials, bool asRoot);

// Gives the board account the files of earlier runs that are root's: the
// journal, the log and Harrowix.DAT of `paths`, each only where its path has
// no link the link rule refuses and it is a regular file of one name owned
// by root, opened without following a link at its place. Returns their paths.
std::vector<std::string> giveRunFiles(Env& env, const BoardPaths& paths,
                                      const WorkingAccount& account);

// Takes the account: its supplementary groups, group ids and user ids, in
// that order; a failure stops (kSetGroups, kSetGroupIds, kSetUserIds).
void takeAccount(Credentials& credentials, const WorkingAccount& account);

struct AccountRequest {
  bool asRoot = false;     // --as-root
  bool giveFiles = false;  // a program that changes the board gives root's files
  std::string logName;     // the log's name in the log directory
};

// The whole step: the decision, root's files given (one line on
// `diagnostics` when it gives any), the account taken. Without credentials
// (a test's world) nothing is asked or changed and the program works as it
// runs.
WorkingAccount workAsBoardAccount(Env& env, Credentials* credentials, Diagnostics& diagnostics,
                                  const AccountRequest& request);

// "user 4242, group 4242" and what made the choice, for the report.
std::string accountText(const WorkingAccount& account);

}  // namespace harrowix
