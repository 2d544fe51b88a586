// The built harrowix-report: on the sample board it predicts what the built
// harrowix then does; missing or damaged required files and bad arguments
// give a clear message and exit status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "bbsfiles/layouts.h"
#include "report_boards.h"
#include "support/fault_env.h"

namespace harrowix::testkit {
namespace {

// Runs the real binary with dir as its working directory, where it looks for Vellomar.dat. No date
// or Env can be passed to a separate process, so tests that need a fixed day or an injected fault
// use runReportIn instead.
ProcessResult runReportProcess(const std::vector<std::string>& args, const std::string& dir) {
  return runProcess(HARROWIX_REPORT_BINARY, args, dir);
}

// The user numbers of the CSV lines whose verdict is "weed".
std::set<int> weedRows(const std::string& csv) {
  // A set, so the comparison with the run's output depends neither on the order of lines nor on
  // repeats.
  std::set<int> users;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    // The commas on both sides make the whole field match, not a longer word that contains it. The
    // number is the first column, so std::stoi reads "12,ANNA,..." as 12 and stops at the comma;
    // it would throw on a matching line that did not begin with a number.
    if (line.find(",weed,") != std::string::npos) users.insert(std::stoi(line));
  }
  return users;
}

TEST(ReportProgramTest, TheSampleBoardReportPredictsTheRun) {
  // Declared outside the callback because the outputs are checked after it returns. Each call
  // makes a new directory, so a repeated call would start again from an untouched sample board.
  std::unique_ptr<TempDir> dir;
  ProcessResult text, csv;
  // Both reports must come before harrowix: the run marks users deleted, and a report made after
  // it would describe a different board.
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate&) {
    dir = std::make_unique<TempDir>();
    const std::string board = *dir / "board";
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this lambda
    // has to return the run's result.
    EXPECT_EQ(runProcess(SAMPLE_BOARD_BINARY, {board}, dir->path()).status, 0);
    text = runReportProcess({"180"}, board);
    csv = runReportProcess({"--csv", "180"}, board);
    return runHarrowixProcess({"180", "/Y"}, board);
  });
  ASSERT_EQ(text.status, 0) << text.out;
  ASSERT_EQ(csv.status, 0) << csv.out;
  ASSERT_EQ(run.result.status, 0) << run.result.out;

  for (const char* part : {"Board\n", "Inconsistencies\n", "Days since the last call\n",
                           "What \"harrowix 180 /Y\" would do today"}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
  }
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "no colour in a pipe";

  const std::set<int> predicted = weedRows(csv.out);
  // Without this, a report that predicts nobody and a run that weeds nobody would agree and prove
  // nothing.
  ASSERT_FALSE(predicted.empty()) << csv.out;
  // The plural is part of the check: for a single user the report writes "Weeds 1 user:", so the
  // sample board has to have more than one user to weed.
  EXPECT_NE(text.out.find("Weeds " + std::to_string(predicted.size()) + " users:\n"),
            std::string::npos)
      << text.out;
  // The line start before the number keeps a count of 3 from matching inside 13.
  EXPECT_NE(run.result.out.find("\n\r" + std::to_string(predicted.size()) + " user(s) WEEDED!"),
            std::string::npos)
      << run.result.out;
  std::set<int> weeded;
  // The group captures the user number: " #12... WAXED!" gives 12. The dots are escaped so that
  // they match only real dots.
  const std::regex waxed(" #([0-9]+)\\.\\.\\. WAXED!");
  for (std::sregex_iterator it(run.result.out.begin(), run.result.out.end(), waxed), end; it != end;
       ++it) {
    weeded.insert(std::stoi((*it)[1]));
  }
  // Equal sets rule out both a weeded user the report missed and a predicted one the run kept;
  // equal counts alone would not.
  EXPECT_EQ(weeded, predicted);
}

TEST(ReportProgramTest, RequiredFilesAndArgumentsFailWithAClearMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Applied to the finished board just before the program starts; null leaves the board whole,
    // for the cases where only the arguments are wrong.
    std::function<void(const std::string& root)> damage;
    // Only the beginning of standard error, so the usage text that follows a bad argument need not
    // be spelled out in full.
    const char* message;
  };
  const Case cases[] = {
      {"no Vellomar.dat",
       {"180"},
       [](const std::string& root) { std::remove((root + "/Vellomar.dat").c_str()); },
       "harrowix-report: cannot open Vellomar.dat: No such file or directory; harrowix-report "
       "runs in the board's directory, the one that holds Vellomar.dat\n"},
      {"short Vellomar.dat",
       {},
       [](const std::string& root) { writeText(root + "/Vellomar.dat", std::string(100, 'x')); },
       "harrowix-report: Vellomar.dat is too short: it must hold one whole configuration "
       "record\n"},
      {"no users.dat",
       {"--csv"},
       [](const std::string& root) { std::remove((root + "/data/users.dat").c_str()); },
       "harrowix-report: cannot open data/users.dat: No such file or directory\n"},
      {"users.dat is a directory",
       {},
       [](const std::string& root) {
         // mkdir fails while the name is taken, so the file has to go first.
         std::remove((root + "/data/users.dat").c_str());
         ::mkdir((root + "/data/users.dat").c_str(), 0777);
       },
       "harrowix-report: cannot open data/users.dat: Is a directory\n"},
      {"unknown option",
       {"--bogus"},
       nullptr,
       "harrowix-report: unknown option --bogus\n\nUsage: harrowix-report [<days>]"},
      {"days of 0",
       {"0"},
       nullptr,
       "harrowix-report: <days> must be a number from 1 to 32767, not \"0\""},
      {"days twice", {"180", "90"}, nullptr, "harrowix-report: more than one <days>: 90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoardBuilder board;
    board.dataDirectory("data/");
    board.addUser(makeUser("ANNA", "01/02/120"));
    board.write(dir.path());
    // Calling an empty std::function throws, hence the test.
    if (c.damage) c.damage(dir.path());
    const ProcessResult result = runReportProcess(c.args, dir.path());
    EXPECT_EQ(result.status, 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "") << "no report after a failure";
  }
}

// A board file that is there but refused: a stop for the two the report
// needs, with the path and the system's reason; for the others a line on
// standard error and the reason in the report, which still ends with 0.
TEST(ReportProgramTest, ARefusedFileIsNamedWithTheSystemsReason) {
  struct Case {
    const char* file;
    int status;
    const char* diagnostic;
    // Null for the two files that stop the report; the loop then expects empty output instead.
    const char* shown;  // in the report, after a successful run
  };
  const Case cases[] = {
      {"Vellomar.dat", 1, "harrowix-report: cannot open Vellomar.dat: Permission denied\n",
       nullptr},
      {"users.dat", 1, "harrowix-report: cannot open data/users.dat: Permission denied\n", nullptr},
      {"users.idx", 0, "harrowix-report: cannot open data/users.idx: Permission denied\n",
       "  users.idx       cannot be opened (data/users.idx: Permission denied)\n"},
      {"email.hdr", 0, "harrowix-report: cannot open email.hdr: Permission denied\n",
       "  email.hdr       cannot be opened (email.hdr: Permission denied)\n"},
      {"shortmsg.dat", 0, "harrowix-report: cannot open data/shortmsg.dat: Permission denied\n",
       "  shortmsg.dat    cannot be opened (data/shortmsg.dat: Permission denied)\n"},
      {"Harrowix.DAT", 0, "harrowix-report: cannot open data/Harrowix.DAT: Permission denied\n",
       "  Harrowix.DAT    cannot be opened (data/Harrowix.DAT: Permission denied): harrowix "
       "stops before weeding anyone until it can open it; an empty file will do\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    BoardBuilder board;
    board.dataDirectory("data/");
    board.addUser(makeUser("ANNA", "01/02/120"));
    board.indexAllUsers();
    board.write(dir.path());
    FaultEnv env;
    // The refusal is injected because the tests run as root, whom permission bits would not stop.
    // The fault names the bare file, while the message must show the path with its directory, such
    // as data/users.dat.
    env.add(Fault{FaultOp::kOpen, c.file, 1, 0, EACCES});
    const ReportRun run = runReportIn(dir.path(), {}, CalendarDate{2026, 6, 15}, false, env);
    // Shows that the report really tried to open the file; a fault that never fired would leave
    // the later checks testing an ordinary run.
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.diagnostic);
    if (c.shown)
      EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    else
      EXPECT_EQ(run.out, "");
  }
}

TEST(ReportProgramTest, HelpShowsTheUsage) {
  TempDir dir;
  // The directory is empty, so this also shows that --help needs no board.
  const ProcessResult result = runReportProcess({"--help"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind(
                "Usage: harrowix-report [<days>] [/D#] [/L=<filename>] [--max-weed=N|P%] "
                "[--csv]\n                       [--json] [--board=DIR] [--as-root] [--help] "
                "[--version]\n",
                0),
            0u)
      << result.out;
}

// A read error anywhere, in the survey or in the dry run, gives no report and
// no forecast: the path and the reason on standard error, exit status 1.
TEST(ReportProgramTest, AReadErrorAnywhereIsNoReport) {
  struct Case {
    Fault fault;
    const char* path;
  };
  // The number after the file name picks which read fails, and the next is how many bytes get
  // through first. For example, 3 * user::kRecordSize breaks users.dat after three whole records,
  // and shortmsg::kRecordSize + 1 breaks one byte into the second message.
  const Case cases[] = {
      {{FaultOp::kRead, "Vellomar.dat", 1, 0, EIO}, "Vellomar.dat"},
      {{FaultOp::kRead, "Vellomar.dat", 1, 100, EIO}, "Vellomar.dat"},
      // The dry run's completion reads the user count again.
      {{FaultOp::kRead, "Vellomar.dat", 3, 0, EIO}, "Vellomar.dat"},
      {{FaultOp::kRead, "users.dat", 1, 0, EIO}, "users.dat"},
      {{FaultOp::kRead, "users.dat", 1, 3 * user::kRecordSize, EIO}, "users.dat"},
      {{FaultOp::kRead, "users.dat", 2, 0, ENXIO}, "users.dat"},
      {{FaultOp::kRead, "email.hdr", 1, 0, EIO}, "email.hdr"},
      {{FaultOp::kRead, "email.hdr", 1, mail::kRecordSize, EIO}, "email.hdr"},
      {{FaultOp::kRead, "shortmsg.dat", 1, 0, EIO}, "shortmsg.dat"},
      {{FaultOp::kRead, "shortmsg.dat", 1, shortmsg::kRecordSize + 1, EIO}, "shortmsg.dat"},
      {{FaultOp::kRead, "users.idx", 1, 0, EIO}, "users.idx"},
      {{FaultOp::kRead, "users.idx", 1, userindex::kRecordSize, EIO}, "users.idx"},
      // The dry run's index rebuild.
      {{FaultOp::kRead, "users.idx", 2, 0, EIO}, "users.idx"},
      {{FaultOp::kRead, "Harrowix.DAT", 1, 0, EIO}, "Harrowix.DAT"},
      {{FaultOp::kRead, "Harrowix.DAT", 1, 2, EIO}, "Harrowix.DAT"},
  };
  // One board serves every case: the faults live in each case's own FaultEnv, and the report
  // writes nothing to the files.
  TempDir dir;
  BoardBuilder board;
  for (int i = 0; i < 5; ++i)
    board.addUser(makeUser("USER", "01/02/120"));
  // Two records of each kind, so that a fault placed after the first still has a second one to
  // hit.
  board.addMail({2, 3}).addMail({4, 5}).addShortMessage({2, "x"}).addShortMessage({3, "y"});
  // The two-byte Harrowix.DAT case cuts this text to "15", which must count as a failed read and
  // not as an early day number.
  board.indexAllUsers().lastRun("15500");
  board.write(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.fileName + " read " + std::to_string(c.fault.nth) + " after " +
                 std::to_string(c.fault.storedBytes));
    FaultEnv env;
    env.add(c.fault);
    // <days> is needed here: without it there is no dry run, and the faults on later reads would
    // not be reached.
    const ReportRun run = runReportIn(dir.path(), {"180"}, CalendarDate{2026, 6, 15}, false, env);
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(run.status, 1);
    // The whole text is compared, so exactly one line is allowed, and the ENXIO case shows that
    // the reason comes from the actual error and is not fixed to EIO.
    EXPECT_EQ(run.errors, std::string("harrowix-report: cannot read ") + c.path + ": " +
                              std::strerror(c.fault.error) + "\n");
    // Holds even for faults that strike in the dry run, when the survey has already succeeded: no
    // part of the report may be printed before the forecast is complete.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace harrowix::testkit
