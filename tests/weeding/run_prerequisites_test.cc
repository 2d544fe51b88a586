// The checks before the pass's first change: a stop they can know of comes
// before any user is changed, with the message the later step would give and
// a line on standard error that says nothing was weeded; a file that goes
// away after them still stops the run at that later step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/journal_records.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kTodayText[] = "3/15/126";

// CAROL #2 is kept, DAVE #3 is the one candidate; each has mail and a short
// message. With DAVE protected the run changes no user.
BoardBuilder smallBoard(bool daveProtected = false) {
  BoardBuilder board;
  board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/");
  board.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));
  board.addUser(makeUser("DAVE", storedDaysBefore(kToday, 400), daveProtected));
  board.addMail({3, 2}).addShortMessage({2, "for carol"}).addShortMessage({3, "for dave"});
  board.indexAllUsers();
  return board;
}

// The data directory reached through a mount and a file system of its own:
// a rename from the current directory into it is refused.
class DataOnAnotherMount : public EnvWrapper {
 public:
  DataOnAnotherMount(Env& target, bool active) : EnvWrapper(target), active_(active) {}
  bool status(const std::string& path, FileStatus* status) override {
    if (!EnvWrapper::status(path, status)) return false;
    if (active_ && (path == "DATA" || path == "DATA/")) {
      status->device ^= 1;
      status->mount ^= 1;
    }
    return true;
  }

 private:
  bool active_;
};

// Harrowix.DAT and the journal as a run with `args` that changes no user
// leaves them: today's day number and the run's header alone.
std::map<std::string, Bytes> changedByARunThatWeedsNobody(const std::vector<std::string>& args) {
  TempDir dir;
  smallBoard(true).write(dir.path());
  const InProcessResult run = runInProcess(dir.path(), args, kToday);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // A run stopped before its first change is ended in the journal as this
  // one is: the next run has nothing to finish.
  const Bytes journal = readBytes(dir / "DATA/Harrowix.UND");
  const Bytes ended = encodeRunEnded();
  EXPECT_TRUE(journal.size() >= ended.size() &&
              Bytes(journal.end() - static_cast<std::ptrdiff_t>(ended.size()), journal.end()) ==
                  ended);
  return {{"DATA/Harrowix.DAT", readBytes(dir / "DATA/Harrowix.DAT")},
          {"DATA/Harrowix.UND", journal}};
}

// The paths whose bytes differ between two trees, or that only one holds.
std::vector<std::string> differingFiles(const std::map<std::string, Bytes>& a,
                                        const std::map<std::string, Bytes>& b) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : a) {
    const auto there = b.find(path);
    if (there == b.end() || there->second != bytes) paths.push_back(path);
  }
  for (const auto& entry : b) {
    if (a.count(entry.first) == 0) paths.push_back(entry.first);
  }
  return paths;
}

struct EarlyStop {
  const char* label;
  std::function<void(const TempDir&, FaultEnv&)> arrange;
  bool dataOnAnotherMount;
  std::string message;  // on standard output, after the start-up
  // Standard error starts with this and ends in "; nothing was weeded".
  std::string line;
};

// Runs harrowix 180 (with /V when asked) on the small board arranged as `c`
// says: it stops with the case's message and line before it changes any user.
void expectStopBeforeThePass(const EarlyStop& c, bool verbose) {
  std::vector<std::string> args = {"180"};
  std::vector<std::string> echoes = {kDefaultLogEcho};
  if (verbose) {
    args.push_back("/V");
    echoes.insert(echoes.begin(), "Verbose Mode On\n\r");
  }
  const std::map<std::string, Bytes> runFiles = changedByARunThatWeedsNobody(args);
  TempDir dir;
  smallBoard().write(dir.path());
  FaultEnv faults;
  c.arrange(dir, faults);
  DataOnAnotherMount env(faults, c.dataOnAnotherMount);
  std::map<std::string, Bytes> expected = readTree(dir.path());
  for (const auto& [path, bytes] : runFiles)
    expected[path] = bytes;
  // The activity log, opened before the pass, is made and left empty.
  expected["LOGS/SYSOP.LOG"] = Bytes();

  const InProcessResult run = runInProcess(dir.path(), args, kToday, "", env);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, startupText(180, kTodayText, echoes) + c.message);
  EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
  const std::string end = "; nothing was weeded\n";
  ASSERT_GE(run.err.size(), end.size());
  EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(differingFiles(readTree(dir.path()), expected), std::vector<std::string>{})
      << "the board but Harrowix.DAT and the journal";
}

TEST(RunPrerequisitesTest, EachStopKnownBeforeTheFirstChangeComesBeforeIt) {
  const auto remove = [](const char* name) {
    return [name](const TempDir& d, FaultEnv&) { ASSERT_EQ(std::remove((d / name).c_str()), 0); };
  };
  const auto nothing = [](const TempDir&, FaultEnv&) {};
  const EarlyStop cases[] = {
      {"no users.idx", remove("DATA/users.idx"), false, "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot open DATA/users.idx: No such file or directory"},
      {"no shortmsg.dat", remove("DATA/shortmsg.dat"), false,
       "\a\nCould not open Shortmsg.dat!\a\n",
       "harrowix: cannot open DATA/shortmsg.dat: No such file or directory"},
      {"no email.hdr", remove("MAIL/email.hdr"), false, "\a\nCould not open Email.hdr!\a\n",
       "harrowix: cannot open MAIL/email.hdr: No such file or directory"},
      {"the data directory on another mount", nothing, true, "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot rename the new index over DATA/users.idx: Invalid cross-device link"},
      {"users.tmp refused",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kMayCreate, ".", 1, 0, EACCES});
       },
       false, "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot open users.tmp: Permission denied"},
      {"users.tmp a symbolic link",
       [](const TempDir& d, FaultEnv&) {
         ASSERT_EQ(::symlink("elsewhere", (d / "users.tmp").c_str()), 0);
       },
       false, "\a\nError rebuilding user index!\a\n",
       "harrowix: users.tmp is a symbolic link: a temporary file is never written through a link"},
      // Read by the run's start, refused to the count update's open.
      {"Vellomar.dat not writable",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kOpen, "Vellomar.dat", 2, 0, EACCES});
       },
       false, "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: Permission denied"},
  };
  // With /V the pass would show CAROL #2 before it came to DAVE: the stop
  // comes before the pass shows anything.
  for (const bool verbose : {false, true})
    for (const EarlyStop& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (verbose ? ", /V" : ""));
      expectStopBeforeThePass(c, verbose);
    }
}
// A file there at the checks but gone, or refused, when the run comes to it
// stops the run at that step, after the users it weeded.
TEST(RunPrerequisitesTest, AFileLostAfterTheChecksStopsTheRunWhereItAlwaysHas) {
  const struct {
    const char* label;
    Fault fault;
    std::string message;
    std::string line;
  } cases[] = {
      {"users.idx",
       {FaultOp::kOpen, "users.idx", 2, 0, ENOENT},
       "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot open DATA/users.idx: No such file or directory"},
      {"Vellomar.dat",
       {FaultOp::kOpen, "Vellomar.dat", 3, 0, EACCES},
       "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    smallBoard().write(dir.path());
    FaultEnv env;
    env.add(c.fault);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupText(180, kTodayText, {kDefaultLogEcho}) + "DAVE #3... WAXED!\n\r" +
                           c.message);
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("nothing was weeded"), std::string::npos) << run.err;
    Bytes users = readBytes(dir / "DATA/users.dat");
    EXPECT_FALSE(sameBytes(users, builtBytes(smallBoard()).users)) << "DAVE was weeded";
  }
}

// With /A the first change may be a protection: the checks come before it.
TEST(RunPrerequisitesTest, TheChecksComeBeforeAProtectionToo) {
  TempDir dir;
  smallBoard().write(dir.path());
  ASSERT_EQ(std::remove((dir / "DATA/users.idx").c_str()), 0);
  const Bytes users = readBytes(dir / "DATA/users.dat");

  // N to weeding DAVE, Y to protecting him.
  const InProcessResult run = runInProcess(dir.path(), {"180", "/A"}, kToday, "NY");

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.keysConsumed, 2u);
  const std::string message = "\a\nError rebuilding user index!\a\n";
  ASSERT_GE(run.out.size(), message.size());
  EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << run.out;
  EXPECT_EQ(
      run.err,
      "harrowix: cannot open DATA/users.idx: No such file or directory; nothing was weeded\n");
  EXPECT_TRUE(sameBytes(readBytes(dir / "DATA/users.dat"), users)) << "DAVE not protected";
}

}  // namespace
}  // namespace harrowix::testkit
