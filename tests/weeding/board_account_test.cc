// The account a program works as, decided through a recording double of the
// credentials (the test process keeps root), and root's files of earlier
// runs given to the account on real files.
#include "weeding/board_account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/doubles.h"
#include "support/files.h"
#include "support/recording_credentials.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ownershipOf;
using testkit::RecordingCredentials;
using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::writeText;

struct AccountCase {
  const char* name;
  uint32_t runsAs;   // the effective user
  uid_t boardOwner;  // of the current directory
  bool asRoot;
  AccountKind kind;
  std::vector<std::string> calls;
};

TEST(BoardAccountTest, RootTakesTheBoardDirectorysOwnerGroupsFirst) {
  const AccountCase cases[] = {
      {"a user who is not root", 1000, 4242, false, AccountKind::kCaller, {}},
      {"root on root's board", 0, 0, false, AccountKind::kRootsBoard, {}},
      {"root told --as-root", 0, 4242, true, AccountKind::kRootKept, {}},
      {"root on the account's board",
       0,
       4242,
       false,
       AccountKind::kBoardAccount,
       {"setgroups 4242 20", "setresgid 4343", "setresuid 4242"}},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), c.boardOwner, 4343), 0);
    const ScopedChdir in(dir.path());
    RecordingCredentials credentials(c.runsAs);
    credentials.giveGroups(4242, {4242, 20});
    StringOutput errors;
    Diagnostics diagnostics(errors, "harrowix");
    const WorkingAccount account =
        workAsBoardAccount(posixEnv(), &credentials, diagnostics, {c.asRoot, true, "SYSOP.LOG"});
    EXPECT_EQ(account.kind, c.kind);
    EXPECT_EQ(credentials.calls(), c.calls);
    EXPECT_EQ(errors.text(), "");
  }
}

TEST(BoardAccountTest, AnAccountWithoutAnEntryGetsNoGroupsAndAFailedStepStops) {
  const struct {
    const char* failing;
    StopOp op;
    std::vector<std::string> calls;  // up to the failed one, none after
  } cases[] = {
      {"", StopOp::kNone, {"setgroups", "setresgid 4242", "setresuid 4242"}},
      {"setgroups", StopOp::kSetGroups, {"setgroups"}},
      {"setresgid", StopOp::kSetGroupIds, {"setgroups", "setresgid 4242"}},
      {"setresuid", StopOp::kSetUserIds, {"setgroups", "setresgid 4242", "setresuid 4242"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    RecordingCredentials credentials;
    credentials.failAt(c.failing);
    StopOp stopped = StopOp::kNone;
    try {
      takeAccount(credentials, {AccountKind::kBoardAccount, 4242, 4242});
    } catch (const FatalStop& stop) {
      stopped = stop.kind().op;
      EXPECT_EQ(stop.path(), "4242:4242");
      EXPECT_EQ(stop.error(), EPERM);
    }
    EXPECT_EQ(stopped, c.op);
    EXPECT_EQ(credentials.calls(), c.calls);
  }
}

// Only root's regular files of one name at the run files' places are given;
// a link there, a file of two names or another account's file is left.
TEST(BoardAccountTest, RootsRunFilesAreGivenWithoutFollowingALink) {
  TempDir dir;
  const ScopedChdir in(dir.path());
  writeText("outside.txt", "root's");
  writeText("Harrowix.UND", "journal");
  ASSERT_EQ(::symlink("outside.txt", "SYSOP.LOG"), 0);
  ASSERT_EQ(::link("outside.txt", "Harrowix.DAT"), 0);
  BoardPaths paths;
  paths.undoJournal = "Harrowix.UND";
  paths.activityLog = "SYSOP.LOG";
  paths.lastRunFile = "Harrowix.DAT";
  const WorkingAccount account{AccountKind::kBoardAccount, 4242, 4343};

  EXPECT_EQ(giveRunFiles(posixEnv(), paths, account), std::vector<std::string>{"Harrowix.UND"});
  EXPECT_EQ(ownershipOf("Harrowix.UND").owner, 4242u);
  EXPECT_EQ(ownershipOf("Harrowix.UND").group, 4343u);
  EXPECT_EQ(ownershipOf("outside.txt").owner, 0u);
}

}  // namespace
}  // namespace harrowix
