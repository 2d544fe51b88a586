// A disk that returns read errors, at the start and in the middle of each
// board file: a failed read is never taken for the end of the file. The run
// stops where the read failed with "Error reading <name>!", everything written
// before stays, and the index is never replaced by a cut-short one. A user's
// records in a file are all found before any is changed, so a read that fails
// while they are sought leaves that file as it was for that user. The mail
// files are read by the first weeded user's walk only, unless another
// program changes one while the run goes on: then it is walked again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "bbsfiles/layouts.h"
#include "support/fault_board.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// Harrowix.DAT with a last run eight days back after more white space than
// one read takes, so its number lies in the second read.
const std::string kLongLastRun = std::string(5000, ' ') + "15040";

// The log of a run that stopped before it opened one.
constexpr char kNoLog[] = "(no log)";

std::string logIn(const TempDir& dir) {
  const std::string path = dir / "logs/SYSOP.LOG";
  return fileExists(path) ? readText(path) : kNoLog;
}

// Another program's change of a file while DAVE is weeded: a copy of it is
// renamed over it just before ERIN's find asks which file its path names,
// so that find opens the new file and walks it.
class ChangedBeforeErin : public EnvWrapper {
 public:
  ChangedBeforeErin(Env& base, std::string fileName)
      : EnvWrapper(base), fileName_(std::move(fileName)) {}
  bool status(const std::string& path, FileStatus* status) override {
    asked(path);
    return EnvWrapper::status(path, status);
  }
  bool identity(const std::string& path, FileStatus* status) override {
    asked(path);
    return EnvWrapper::identity(path, status);
  }

 private:
  // The name's lookup, the checks before the first change, DAVE's find and
  // the query after his store, then ERIN's find.
  void asked(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (fileName_.empty() || name != fileName_ || ++asked_ != 5) return;
    writeBytes(path + ".new", readBytes(path));
    std::rename((path + ".new").c_str(), path.c_str());
  }

  std::string fileName_;
  int asked_ = 0;
};

struct ReadFaultCase {
  const char* label;
  Fault fault;
  std::string shown;       // after the start-up, the stop's message last
  std::string diagnostic;  // the line on standard error
  std::function<void(BoardBytes&)> state;
  std::string log;
  bool lastRunWritten;  // the date guard ran through before the stop
  bool usersTmpLeft;    // the index rebuild began: users.tmp is there, not renamed
  std::string lastRun = "";
  std::string changedBeforeErin = "";  // the file another program changes, if any
  int againAt = 0;  // not 0: the same fault again at this operation, as a bad block
};

// The run looks at the board before its pass, reading users.dat, email.hdr
// and shortmsg.dat first; a failure there ends the look, and the pass meets
// it again where it reads the same bytes. So a fault of a bad block lasts (it
// fails every read from its first on), or comes again where the pass reads
// the same bytes, counted after the look's reads: users.dat 2 (when the look
// read the whole file the pass reads only the candidates' records again;
// when it walks the file, each weeded user's record is read again right
// before its write),
// and one walk of each mail file (the pass finds ERIN's records from what
// that walk kept).
TEST(ReadFaultTest, AFailedReadStopsWhereItHappensAndKeepsWhatWasWritten) {
  const auto nothing = [](BoardBytes&) {};
  const std::string daveLog = colourWeededEntry("DAVE", 3, kFaultTodayText, 400);
  const std::string bothLog = daveLog + colourWeededEntry("ERIN", 4, kFaultTodayText, 500);
  const std::string both = kDaveWaxed + kErinWaxed;
  const size_t userBytes = user::kRecordSize;
  const ReadFaultCase cases[] = {
      {"Vellomar.dat at the start",
       {FaultOp::kRead, "Vellomar.dat", 1, 0, EIO},
       "\a\nError reading Vellomar.dat!\a\n",
       "harrowix: cannot read Vellomar.dat: Input/output error\n",
       nothing,
       kNoLog,
       false,
       false},
      {"Vellomar.dat in the middle of the record",
       {FaultOp::kRead, "Vellomar.dat", 1, config::kUserCount, EIO},
       "\a\nError reading Vellomar.dat!\a\n",
       "harrowix: cannot read Vellomar.dat: Input/output error\n",
       nothing,
       kNoLog,
       false,
       false},
      {"Vellomar.dat again, to lower the count",
       {FaultOp::kRead, "Vellomar.dat", 2, config::kUserCount + 1, EIO},
       both + "\a\nError reading Vellomar.dat!\a\n",
       "harrowix: cannot read Vellomar.dat: Input/output error; 2 users had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         bothWeeded(b);
         indexRebuilt(b);
       },
       bothLog,
       true,
       false},
      {"Harrowix.DAT at the start",
       {FaultOp::kRead, "Harrowix.DAT", 1, 0, EIO},
       "\a\nError reading Harrowix.DAT!\a\n",
       "harrowix: cannot read Harrowix.DAT: Input/output error\n",
       nothing,
       "",
       false,
       false,
       kLongLastRun},
      {"Harrowix.DAT in the middle, before its number",
       {FaultOp::kRead, "Harrowix.DAT", 2, 0, EIO},
       "\a\nError reading Harrowix.DAT!\a\n",
       "harrowix: cannot read Harrowix.DAT: Input/output error\n",
       nothing,
       "",
       false,
       false,
       kLongLastRun},
      {"users.dat at the start of the pass",
       {FaultOp::kRead, "users.dat", 1, 0, EIO, 0, true},
       "\a\nError reading Users.dat!\a\n",
       "harrowix: cannot read users.dat: Input/output error\n",
       nothing,
       "",
       true,
       false},
      {"users.dat in the first block, inside ERIN's record",
       {FaultOp::kRead, "users.dat", 1, 2 * userBytes + 100, EIO, 0, true},
       kDaveWaxed + "\a\nError reading Users.dat!\a\n",
       "harrowix: cannot read users.dat: Input/output error; 1 user had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       daveWeeded,
       daveLog,
       true,
       false},
      // The look meets the bad block at its second read and ends there; the
      // pass then walks the file itself and meets it at its own second.
      {"users.dat in the second block, FRED's record",
       {FaultOp::kRead, "users.dat", 2, 0, ENXIO},
       both + "\a\nError reading Users.dat!\a\n",
       "harrowix: cannot read users.dat: No such device or address; 2 users had been weeded before "
       "the stop; harrowix-undo puts them back\n",
       bothWeeded,
       bothLog,
       true,
       false,
       "",
       "",
       6},
      {"email.hdr at the start, at DAVE",
       {FaultOp::kRead, "email.hdr", 1, 0, EIO, 0, true},
       "\a\nError reading Email.hdr!\a\n",
       "harrowix: cannot read email.hdr: Input/output error\n",
       nothing,
       "",
       true,
       false},
      {"email.hdr in the middle, inside its second header",
       {FaultOp::kRead, "email.hdr", 1, mail::kRecordSize + 10, EIO, 0, true},
       "\a\nError reading Email.hdr!\a\n",
       "harrowix: cannot read email.hdr: Input/output error\n",
       nothing,
       "",
       true,
       false},
      // The first walk, then DAVE's two headers read again at their store.
      {"email.hdr changed before ERIN, at the start of its second walk",
       {FaultOp::kRead, "email.hdr", 4, 0, EIO},
       kDaveWaxed + "\a\nError reading Email.hdr!\a\n",
       "harrowix: cannot read email.hdr: Input/output error; 1 user had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       daveWeeded,
       daveLog,
       true,
       false,
       "",
       "email.hdr"},
      {"shortmsg.dat at the start, at DAVE",
       {FaultOp::kRead, "shortmsg.dat", 1, 0, EIO, 0, true},
       "\a\nError reading Shortmsg.dat!\a\n",
       "harrowix: cannot read shortmsg.dat: Input/output error\n",
       [](BoardBytes& b) {
         setMailMarked(b.mail, 0);
         setMailMarked(b.mail, 1);
       },
       "",
       true,
       false},
      {"shortmsg.dat in the middle, inside its second message",
       {FaultOp::kRead, "shortmsg.dat", 1, shortmsg::kRecordSize + 10, EIO, 0, true},
       "\a\nError reading Shortmsg.dat!\a\n",
       "harrowix: cannot read shortmsg.dat: Input/output error\n",
       [](BoardBytes& b) {
         setMailMarked(b.mail, 0);
         setMailMarked(b.mail, 1);
       },
       "",
       true,
       false},
      {"shortmsg.dat changed before ERIN, at ERIN's second message of its second walk",
       {FaultOp::kRead, "shortmsg.dat", 3, 3 * shortmsg::kRecordSize, EIO},
       kDaveWaxed + "\a\nError reading Shortmsg.dat!\a\n",
       "harrowix: cannot read shortmsg.dat: Input/output error; 1 user had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       [](BoardBytes& b) {
         daveWeeded(b);
         erinMailMarked(b);
       },
       daveLog,
       true,
       false,
       "",
       "shortmsg.dat"},
      {"users.idx at the start",
       {FaultOp::kRead, "users.idx", 1, 0, EIO},
       both + "\a\nError reading Users.idx!\a\n",
       "harrowix: cannot read users.idx: Input/output error; 2 users had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       bothWeeded,
       bothLog,
       true,
       true},
      {"users.idx in the middle, inside its third entry",
       {FaultOp::kRead, "users.idx", 1, 2 * userindex::kRecordSize + 5, EIO},
       both + "\a\nError reading Users.idx!\a\n",
       "harrowix: cannot read users.idx: Input/output error; 2 users had been weeded before the "
       "stop; harrowix-undo puts them back\n",
       bothWeeded,
       bothLog,
       true,
       true},
  };
  for (const ReadFaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const BoardBuilder board = faultBoard();
    board.write(dir.path());
    writeText(dir / "Harrowix.DAT", c.lastRun);
    FaultEnv env;
    env.add(c.fault);
    if (c.againAt != 0) {
      Fault again = c.fault;
      again.nth = c.againAt;
      env.add(again);
    }
    ChangedBeforeErin world(env, c.changedBeforeErin);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kFaultToday, "", world);

    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupText(180, kFaultTodayText, {kDefaultLogEcho}) + c.shown);
    EXPECT_EQ(run.err, c.diagnostic);
    BoardBytes expected = builtBytes(board);
    c.state(expected);
    // The index is the old one, or the new one after a complete rebuild:
    // never one cut short.
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(logIn(dir), c.log);
    EXPECT_EQ(readText(dir / "Harrowix.DAT"),
              c.lastRunWritten ? std::to_string(kFaultTodayNumber) : c.lastRun);
    EXPECT_EQ(fileExists(dir / "users.tmp"), c.usersTmpLeft);
  }
}

}  // namespace
}  // namespace harrowix::testkit
