// The built programs run as root on a board whose directory belongs to
// another account (4242:4242, with no entry in the user database): they work
// as that account, so every file they make is the board's and a file only
// root may write stays as it is; a symbolic link on the path of a file they
// write is followed only when its owner owns what it leads to, with and
// without --as-root; root's own files of earlier runs are given to the
// account first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

constexpr uid_t kAccount = 4242;
const Ownership kRootOnly{0644, 0, 0};
constexpr char kOutsideText[] = "root's own file\n";

// CAROL #2 is kept, DAVE #3 is weeded: every file of the board is written.
void writeBoard(const std::string& root) {
  carolAndDaveBoard(SystemClock().localDate()).write(root);
}

// Gives the directory and everything in it to the account; links too.
void giveTree(const std::string& dir) {
  ASSERT_EQ(::lchown(dir.c_str(), kAccount, kAccount), 0) << dir;
  for (const std::string& name : namesIn(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    if (S_ISDIR(st.st_mode))
      giveTree(path);
    else
      ASSERT_EQ(::lchown(path.c_str(), kAccount, kAccount), 0) << path;
  }
}

// A board of the account's in `board`, beside a directory `outside` that
// holds a file only root may write.
struct AccountBoard {
  TempDir board;
  TempDir outside;
  std::string rootFile = outside / "root.txt";

  AccountBoard() {
    writeBoard(board.path());
    // Any account may see what is in it.
    ::chmod(outside.path().c_str(), 0755);
    writeText(rootFile, kOutsideText);
    setOwnership(rootFile, kRootOnly);
    giveTree(board.path());
  }
};

ProcessResult runHarrowix(const AccountBoard& b, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"180", "/Y"});
  return runHarrowixProcess(args, b.board.path());
}

std::string uidOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

TEST(RootAccountTest, RootWorksAsTheOwnerOfTheBoardsDirectory) {
  AccountBoard b;
  const ScopedUmask umask(077);
  const ProcessResult run = runHarrowix(b);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* made : {"Harrowix.UND", "logs/SYSOP.LOG", "users.idx"}) {
    const Ownership o = ownershipOf(b.board / made);
    EXPECT_EQ(o.owner, kAccount) << made;
    EXPECT_EQ(o.group, kAccount) << made;
    EXPECT_EQ(o.permissions & 0600, 0600u) << made;
  }
  // The undo goes on from what the run made.
  const ProcessResult undo = runProcess(HARROWIX_UNDO_BINARY, {"--yes"}, b.board.path());
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(uidOf(b.board / "Harrowix.UND"), "4242:4242");
}

TEST(RootAccountTest, AFileTheProgramMakesKeepsReadAndWriteForItsOwnerUnderAnyUmask) {
  AccountBoard b;
  const ScopedUmask umask(0777);
  const ProcessResult run = runHarrowix(b);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* made : {"Harrowix.UND", "logs/SYSOP.LOG"})
    EXPECT_EQ(ownershipOf(b.board / made).permissions, 0600u) << made;
}

TEST(RootAccountTest, RootsFilesOfEarlierRunsAreGivenToTheAccountFirst) {
  AccountBoard b;
  const ProcessResult first = runHarrowix(b, {"--as-root"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const char* runFiles[] = {"Harrowix.UND", "logs/SYSOP.LOG", "Harrowix.DAT"};
  for (const char* file : runFiles) {
    setOwnership(b.board / file, {0600, 0, 0});
  }

  const ProcessResult second = runHarrowix(b);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.err,
            "harrowix: gave Harrowix.UND, logs/SYSOP.LOG, Harrowix.DAT of earlier runs as root to "
            "4242:4242, the owner of the board's directory, as which it works\n");
  for (const char* file : runFiles)
    EXPECT_EQ(uidOf(b.board / file), "4242:4242") << file;
}

// A file of the board only root may write: the run as the account may not
// open it to write, and stops before its first change; --as-root writes it.
TEST(RootAccountTest, AFileOnlyRootMayWriteIsWrittenOnlyWithAsRoot) {
  for (const bool asRoot : {false, true}) {
    SCOPED_TRACE(asRoot ? "--as-root" : "as the account");
    AccountBoard b;
    setOwnership(b.board / "email.hdr", kRootOnly);
    const Bytes before = readBytes(b.board / "email.hdr");
    const ProcessResult run =
        runHarrowix(b, asRoot ? std::vector<std::string>{"--as-root"} : std::vector<std::string>{});
    EXPECT_EQ(run.status, asRoot ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(readBytes(b.board / "email.hdr") == before, !asRoot);
    if (!asRoot) {
      EXPECT_NE(run.err.find("email.hdr: Permission denied"), std::string::npos) << run.err;
    }
    EXPECT_EQ(uidOf(b.board / "Harrowix.UND"), asRoot ? "0:0" : "4242:4242");
  }
}

TEST(RootAccountTest, TheReportSaysAsWhichAccountARunWorks) {
  AccountBoard b;
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"180"},
       "  Account         harrowix works as user 4242, group 4242, the owner of the board's "
       "directory (--as-root keeps root)\n"},
      {{"180", "--as-root"},
       "  Account         harrowix works as root (--as-root), on a board whose directory is "
       "another account's\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult report = runProcess(HARROWIX_REPORT_BINARY, c.args, b.board.path());
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find(c.line), std::string::npos) << report.out;
  }
}

// What a link at a board file's place leads to.
enum class Leads { kOtherOwnersFile, kNowhere, kSameOwnersFile };

struct LinkCase {
  const char* file;
  Leads leads;
  bool asRoot;
};

// Puts a link owned by the account at `file`'s place. Returns what it
// leads to.
std::string placeLink(const AccountBoard& b, const LinkCase& c) {
  const std::string at = b.board / c.file;
  std::string to = b.rootFile;
  if (c.leads == Leads::kNowhere) to = b.outside / "made.txt";
  if (c.leads == Leads::kSameOwnersFile) {
    to = b.outside / "same.txt";
    EXPECT_EQ(::rename(at.c_str(), to.c_str()), 0);
    EXPECT_EQ(::chown(b.outside.path().c_str(), kAccount, kAccount), 0);
  }
  ::unlink(at.c_str());
  EXPECT_EQ(::symlink(to.c_str(), at.c_str()), 0);
  EXPECT_EQ(::lchown(at.c_str(), kAccount, kAccount), 0);
  return to;
}

TEST(RootAccountTest, ALinkIsFollowedOnlyToAFileOfItsOwnOwner) {
  const char* files[] = {"Harrowix.DAT", "users.idx", "Harrowix.UND", "logs/SYSOP.LOG",
                         "Vellomar.dat", "users.dat", "email.hdr",    "shortmsg.dat"};
  std::vector<LinkCase> cases;
  for (const char* file : files) {
    for (const Leads leads : {Leads::kOtherOwnersFile, Leads::kNowhere, Leads::kSameOwnersFile}) {
      for (const bool asRoot : {false, true})
        cases.push_back({file, leads, asRoot});
    }
  }
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " leads " + std::to_string(static_cast<int>(c.leads)) +
                 (c.asRoot ? " --as-root" : ""));
    AccountBoard b;
    const bool existed = fileExists(b.board / c.file);
    if (!existed && c.leads == Leads::kSameOwnersFile) continue;
    const std::string to = placeLink(b, c);
    const auto before = readTree(b.board.path());
    const ProcessResult run = runHarrowix(
        b, c.asRoot ? std::vector<std::string>{"--as-root"} : std::vector<std::string>{});
    if (c.leads == Leads::kSameOwnersFile) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(uidOf(to), "4242:4242");
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string why = c.leads == Leads::kNowhere ? "a symbolic link that leads to no file"
                                                       : "a symbolic link owned by neither root";
    EXPECT_EQ(run.err.rfind("harrowix: " + std::string(c.file) + ": " + why, 0), 0u) << run.err;
    EXPECT_EQ(readTree(b.board.path()), before);
    EXPECT_EQ(readText(b.rootFile), kOutsideText);
    EXPECT_EQ(ownershipOf(b.rootFile), kRootOnly);
    EXPECT_FALSE(fileExists(b.outside / "made.txt"));
  }
}

}  // namespace
}  // namespace harrowix::testkit
