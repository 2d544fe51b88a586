// Stops that only the run's own phases can tell: the report's dry run meets
// them where the run would, and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "report/run_forecast.h"
#include "report_boards.h"
#include "support/fault_env.h"
#include "support/stops.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};

// User 2 is weeded, user 3 is kept; each has mail and a short message.
BoardBuilder smallBoard() {
  BoardBuilder board;
  board.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));  // 2
  board.addUser(makeUser("HERE", storedDaysBefore(kToday, 5)));    // 3
  board.addMail({2, 3}).addMail({3, 3}).addShortMessage({2, "bye"}).addShortMessage({3, "hi"});
  board.indexAllUsers();
  return board;
}

// The board as the run leaves it when it stops where the forecast says: the
// records the forecast names changed, the index and the user count as they
// were.
void expectStoppedAsForecast(const BoardBuilder& board, const std::string& root,
                             const BoardBytes& before, const RunForecast& f) {
  BoardBytes expected = before;
  for (int16_t u : f.changedUsers)
    setUserDeleted(expected.users, u);
  for (size_t m : f.changedMail)
    setMailMarked(expected.mail, m);
  for (size_t s : f.changedShortMessages)
    clearShortMessage(expected.shortMessages, s);
  // An absolute data directory is where it says.
  const std::string at = board.dataDir()[0] == '/' ? board.dataDir() : root + "/" + board.dataDir();
  EXPECT_TRUE(sameBytes(readBytes(at + "users.dat"), expected.users));
  EXPECT_TRUE(sameBytes(readBytes(root + "/email.hdr"), expected.mail));
  EXPECT_TRUE(sameBytes(readBytes(at + "shortmsg.dat"), expected.shortMessages));
  EXPECT_TRUE(sameBytes(readBytes(at + "users.idx"), expected.index));
  EXPECT_TRUE(sameBytes(readBytes(root + "/Vellomar.dat"), expected.config));
}

// users.tmp is made in the current directory and renamed over the index in
// the data directory: across file systems the rename is refused, and the
// checks before the pass's first change find it, before anything is weeded.
TEST(ReportRunStopsTest, AnIndexOnAnotherFileSystemStopsTheRunBeforeTheFirstChange) {
  struct stat shm;
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  TempDir data("/dev/shm");
  struct stat here;
  ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
  if (here.st_dev == shm.st_dev) GTEST_SKIP() << "the temporary directory is on /dev/shm";
  BoardBuilder board = smallBoard();
  board.dataDirectory(data.path() + "/");
  ASSERT_LE(board.dataDir().size(), config::kDirectoryFieldSize - 1);
  board.write(dir.path());
  const BoardBytes before = builtBytes(board);

  const BoardReport report = reportIn(dir.path(), kToday, 180);
  ASSERT_TRUE(report.forecast.has_value());
  const RunForecast& f = *report.forecast;
  EXPECT_EQ(f.stop, RunStop::kIndexRenameRefused);
  EXPECT_TRUE(f.stopBeforeChange);
  EXPECT_EQ(f.changedUsers, std::vector<int16_t>{});
  EXPECT_EQ(f.changedMail, std::vector<size_t>{});
  EXPECT_EQ(f.changedShortMessages, std::vector<size_t>{});
  EXPECT_FALSE(f.indexRewritten);
  EXPECT_FALSE(f.newUserCount.has_value());
  const ReportRun text = runReportIn(dir.path(), {"180"}, kToday);
  EXPECT_NE(text.out.find("  The run would stop: users.tmp cannot be renamed over users.idx (they "
                          "are on different file systems): the run stops at the first user it "
                          "weeds (GONE #2) before it changes anything: nothing is weeded.\n"),
            std::string::npos)
      << text.out;

  // The run stops there, having changed what the report says.
  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Error rebuilding user index!"), std::string::npos) << run.out;
  expectStoppedAsForecast(board, dir.path(), before, f);
}

// A users.idx that is a symbolic link: the dry run, like the run, renames the
// new index over the file the link leads to, and the report shows the entries
// it drops; the run then does exactly that and keeps the link.
TEST(ReportRunStopsTest, AnIndexThatIsALinkIsForecastAtItsTarget) {
  TempDir dir;
  BoardBuilder board = smallBoard();
  board.dataDirectory("DATA/");
  board.write(dir.path());
  const BoardBytes before = builtBytes(board);
  ASSERT_EQ(::mkdir((dir / "store").c_str(), 0777), 0);
  ASSERT_EQ(::rename((dir / "DATA/users.idx").c_str(), (dir / "store/users.idx").c_str()), 0);
  ASSERT_EQ(::symlink("../store/users.idx", (dir / "DATA/users.idx").c_str()), 0);

  const BoardReport report = reportIn(dir.path(), kToday, 180);
  ASSERT_TRUE(report.forecast.has_value());
  const RunForecast& f = *report.forecast;
  EXPECT_EQ(f.stop, RunStop::kNone);
  EXPECT_TRUE(f.indexRewritten);
  EXPECT_EQ(f.droppedIndexEntries, std::vector<size_t>{0});

  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday);
  EXPECT_EQ(run.status, 0) << run.out;
  struct stat link;
  ASSERT_EQ(::lstat((dir / "DATA/users.idx").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_TRUE(sameBytes(readBytes(dir / "store/users.idx"), keepIndexEntries(before.index, {1})));
}

// A stop the report has no words of its own for shows the run's message:
// here the completion cannot open Vellomar.dat again to lower the count, the
// file gone after the checks before the first change found it.
TEST(ReportRunStopsTest, AnyOtherStopShowsTheRunsMessage) {
  TempDir dir;
  smallBoard().write(dir.path());
  // The survey opens Vellomar.dat once, the run's start once, the checks
  // before the first change once, the completion last.
  const Fault completionOpen{FaultOp::kOpen, "Vellomar.dat", 4};
  FaultEnv env;
  env.add(completionOpen);
  const BoardReport report = reportIn(dir.path(), kToday, 180, env);
  EXPECT_TRUE(env.triggered());
  ASSERT_TRUE(report.forecast.has_value());
  const RunForecast& f = *report.forecast;
  EXPECT_EQ(f.stop, RunStop::kOther);
  EXPECT_EQ(f.stopMessage, "Could not open Vellomar.dat!");
  EXPECT_EQ(f.stopPath, "Vellomar.dat");
  EXPECT_EQ(f.changedUsers, std::vector<int16_t>{2});
  EXPECT_TRUE(f.indexRewritten);
  EXPECT_EQ(f.droppedIndexEntries, std::vector<size_t>{0});
  EXPECT_FALSE(f.newUserCount.has_value());

  FaultEnv again;
  again.add(completionOpen);
  const ReportRun text = runReportIn(dir.path(), {"180"}, kToday, false, again);
  EXPECT_EQ(text.status, 0) << text.errors;
  for (const char* line :
       {"  The run would stop: \"Could not open Vellomar.dat!\" (Vellomar.dat).\n",
        "    users.idx     1 of 2 entries dropped\n", "    Vellomar.dat  unchanged\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
}

// Mount IDs as a bind mount gives them: the same file system (one device),
// but the data directory reached through a mount of its own.
class FakeMounts : public EnvWrapper {
 public:
  FakeMounts(bool currentKnown, bool dataKnown)
      : EnvWrapper(posixEnv()), currentKnown_(currentKnown), dataKnown_(dataKnown) {}
  bool status(const std::string& path, FileStatus* status) override {
    if (!target().status(path, status)) return false;
    const bool inData = path.rfind("data", 0) == 0;
    status->mountKnown = inData ? dataKnown_ : currentKnown_;
    status->mount = inData ? 2 : 1;
    return true;
  }

 private:
  bool currentKnown_, dataKnown_;
};

// users.tmp is made in the current directory and renamed over the index: a
// rename between two mounts is refused even on one file system, so the mount
// IDs decide; without them the devices do.
TEST(ReportRunStopsTest, AnIndexOnAnotherMountStopsTheRunAtTheRename) {
  const struct {
    const char* label;
    bool currentKnown, dataKnown;
    RunStop stop;
  } cases[] = {
      {"two mounts", true, true, RunStop::kIndexRenameRefused},
      {"a mount not known: the devices decide", true, false, RunStop::kNone},
      {"no mount known", false, false, RunStop::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board = smallBoard();
    board.dataDirectory("data/");
    board.write(dir.path());
    FakeMounts env(c.currentKnown, c.dataKnown);
    const BoardReport report = reportIn(dir.path(), kToday, 180, env);
    ASSERT_TRUE(report.forecast.has_value());
    const RunForecast& f = *report.forecast;
    EXPECT_EQ(f.stop, c.stop);
    // A refused rename is known before the first change.
    EXPECT_EQ(f.changedUsers,
              c.stop == RunStop::kNone ? std::vector<int16_t>{2} : std::vector<int16_t>{});
    EXPECT_EQ(f.indexRewritten, c.stop == RunStop::kNone);
    EXPECT_EQ(f.newUserCount.has_value(), c.stop == RunStop::kNone);
  }
}

// users.tmp cannot be created in the current directory (a read-only mount
// here): the report finds out with an access check, creating nothing, and
// the run, checking the same before its first change, stops where it says.
TEST(ReportRunStopsTest, AUsersTmpThatCannotBeCreatedStopsTheRunBeforeTheFirstChange) {
  TempDir dir;
  BoardBuilder board = smallBoard();
  board.dataDirectory("data/");
  board.write(dir.path());
  const BoardBytes before = builtBytes(board);
  const auto files = snapshot(dir.path());

  FaultEnv env;
  env.add(Fault{FaultOp::kMayCreate, ".", 1, 0, EROFS});
  const BoardReport report = reportIn(dir.path(), kToday, 180, env);
  EXPECT_TRUE(env.triggered());
  ASSERT_TRUE(report.forecast.has_value());
  const RunForecast& f = *report.forecast;
  EXPECT_EQ(f.stop, RunStop::kIndexTempBlocked);
  EXPECT_TRUE(f.stopBeforeChange);
  EXPECT_EQ(f.changedUsers, std::vector<int16_t>{});
  EXPECT_FALSE(f.indexRewritten);
  EXPECT_FALSE(f.newUserCount.has_value());
  FaultEnv again;
  again.add(Fault{FaultOp::kMayCreate, ".", 1, 0, EROFS});
  const ReportRun text = runReportIn(dir.path(), {"180"}, kToday, false, again);
  EXPECT_NE(text.out.find("  The run would stop: users.tmp cannot be created in the current "
                          "directory (Read-only file system): the run stops at the first user it "
                          "weeds (GONE #2) before it changes anything: nothing is weeded.\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(snapshot(dir.path()), files) << "no file made, none changed";

  // Without the fault the directory is writable, and the dry run goes on.
  EXPECT_EQ(reportIn(dir.path(), kToday, 180).forecast->stop, RunStop::kNone);

  // The run, refused users.tmp the same way, stops there.
  FaultEnv refused;
  refused.add(Fault{FaultOp::kMayCreate, ".", 1, 0, EROFS});
  const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday, "", refused);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Error rebuilding user index!"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "harrowix: cannot open users.tmp: Read-only file system; nothing was weeded\n");
  expectStoppedAsForecast(board, dir.path(), before, f);
}

}  // namespace
}  // namespace harrowix::testkit

namespace harrowix::testkit {
namespace {

// The board as a user who may read its files but not write some of them
// sees it: the access checks for writing those fail (the tests run as root).
class NoWriteAccess : public EnvWrapper {
 public:
  explicit NoWriteAccess(std::vector<std::string> names)
      : EnvWrapper(posixEnv()), names_(std::move(names)) {}
  bool mayWrite(const std::string& path) override {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (std::find(names_.begin(), names_.end(), name) == names_.end())
      return EnvWrapper::mayWrite(path);
    refused_ = true;
    return false;
  }
  // A refusal ends the run, so the error stays the refusal's.
  int lastError() const override { return refused_ ? EACCES : EnvWrapper::lastError(); }

 private:
  std::vector<std::string> names_;
  bool refused_ = false;
};

// The dry run asks for write access to each file the run opens for writing,
// in the run's order, so it stops where a run of that user would stop.
TEST(ReportRunStopsTest, AUserWhoMayNotWriteTheBoardFilesIsStoppedWhereTheRunWouldBe) {
  const struct {
    const char* label;
    std::vector<std::string> refused;
    StopKind kind;
    RunPhase phase;
    const char* message;
    bool beforeChange;
  } cases[] = {
      {"none of the board's files",
       {"users.dat", "Vellomar.dat", "email.hdr", "shortmsg.dat", "users.idx", "Harrowix.DAT",
        "Harrowix.UND", "SYSOP.LOG"},
       {StopFile::kUsers, StopOp::kOpen},
       RunPhase::kUserFile,
       "Could not open Users.dat!",
       false},
      {"shortmsg.dat",
       {"shortmsg.dat"},
       {StopFile::kShortMessages, StopOp::kOpen},
       RunPhase::kPass,
       "Could not open Shortmsg.dat!",
       true},
      {"Vellomar.dat",
       {"Vellomar.dat"},
       {StopFile::kConfig, StopOp::kOpen},
       RunPhase::kPass,
       "Could not open Vellomar.dat!",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    smallBoard().write(dir.path());
    const auto files = snapshot(dir.path());
    NoWriteAccess env(c.refused);
    const BoardReport report = reportIn(dir.path(), kToday, 180, env);
    ASSERT_TRUE(report.forecast.has_value());
    const RunForecast& f = *report.forecast;
    EXPECT_EQ(f.stopKind, c.kind);
    EXPECT_EQ(f.stopPhase, c.phase);
    EXPECT_EQ(f.stopMessage, c.message);
    EXPECT_EQ(f.stopError, EACCES);
    EXPECT_EQ(f.stopBeforeChange, c.beforeChange);
    EXPECT_TRUE(f.changedUsers.empty());
    EXPECT_EQ(f.lastRunWritten, c.phase == RunPhase::kPass);
    EXPECT_EQ(snapshot(dir.path()), files) << "nothing made or changed";
  }

  {
    // Harrowix.DAT is replaced by a new file renamed over it, which takes
    // the directory's access, not the file's: no stop.
    TempDir dir;
    smallBoard().write(dir.path());
    NoWriteAccess env({"Harrowix.DAT"});
    const BoardReport report = reportIn(dir.path(), kToday, 180, env);
    ASSERT_TRUE(report.forecast.has_value());
    EXPECT_EQ(report.forecast->stopKind, StopKind{});
    EXPECT_FALSE(report.forecast->changedUsers.empty());
  }

  TempDir dir;
  smallBoard().write(dir.path());
  NoWriteAccess env({"users.dat"});
  const ReportRun text = runReportIn(dir.path(), {"180"}, kToday, false, env);
  EXPECT_NE(text.out.find("  The run would stop: \"Could not open Users.dat!\" (users.dat).\n"),
            std::string::npos)
      << text.out;
}

// The dry run tells the stop's own kind, the phase of the run it came in
// and whether the checks before the pass's first change found it.
TEST(ReportRunStopsTest, TheForecastKeepsTheStopsKindAndPhase) {
  const struct {
    const char* missing;
    StopKind kind;
    RunPhase phase;
    bool beforeChange;
  } cases[] = {
      {"Harrowix.DAT", {StopFile::kLastRun, StopOp::kOpen}, RunPhase::kDateGuard, false},
      {"email.hdr", {StopFile::kMail, StopOp::kOpen}, RunPhase::kPass, true},
      {"shortmsg.dat", {StopFile::kShortMessages, StopOp::kOpen}, RunPhase::kPass, true},
      {"users.idx", {StopFile::kIndex, StopOp::kOpen}, RunPhase::kPass, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir dir;
    smallBoard().write(dir.path());
    ASSERT_EQ(std::remove((dir / c.missing).c_str()), 0);
    const BoardReport report = reportIn(dir.path(), kToday, 180);
    ASSERT_TRUE(report.forecast.has_value());
    EXPECT_EQ(report.forecast->stopKind, c.kind);
    EXPECT_EQ(report.forecast->stopPhase, c.phase);
    EXPECT_EQ(report.forecast->stopBeforeChange, c.beforeChange);
    if (c.beforeChange) {
      EXPECT_TRUE(report.forecast->changedUsers.empty());
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
