// Every stop on a missing or unreadable board file writes its message on
// standard output exactly as always, and one line on standard error that
// names the path the program looked for and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "support/fault_env.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kTodayText[] = "3/15/126";

struct StopCase {
  const char* label;
  std::function<void(const TempDir&, FaultEnv&)> arrange;
  std::string shown;       // standard output after the start-up
  std::string diagnostic;  // standard error
};

TEST(StopDiagnosticTest, EachFileStopNamesThePathAndTheReason) {
  const auto remove = [](const char* name) {
    return [name](const TempDir& d, FaultEnv&) { std::remove((d / name).c_str()); };
  };
  const auto refuse = [](const char* name) {
    return [name](const TempDir&, FaultEnv& env) { env.add({FaultOp::kOpen, name, 1, 0, EACCES}); };
  };
  const std::string waxed = "DAVE #3... WAXED!\n\r";
  const std::string weededOne =
      "; 1 user had been weeded before the stop; harrowix-undo puts them back\n";
  const StopCase cases[] = {
      {"no Vellomar.dat", remove("Vellomar.dat"), "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: No such file or directory; harrowix runs in the "
       "board's directory, the one that holds Vellomar.dat\n"},
      // A hint only where it is the cause: this Vellomar.dat is there.
      {"Vellomar.dat refused", refuse("Vellomar.dat"), "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: Permission denied\n"},
      {"no users.dat", remove("DATA/users.dat"), "\a\nCould not open Users.dat!\a\n",
       "harrowix: cannot open DATA/users.dat: No such file or directory\n"},
      {"users.dat refused", refuse("users.dat"), "\a\nCould not open Users.dat!\a\n",
       "harrowix: cannot open DATA/users.dat: Permission denied\n"},
      {"no log directory",
       [](const TempDir& d, FaultEnv&) {
         std::remove((d / "LOGS/SYSOP.LOG").c_str());
         std::remove((d / "LOGS").c_str());
       },
       "\a\nError Opening Log file!\a\n",
       "harrowix: cannot open LOGS/SYSOP.LOG: No such file or directory\n"},
      {"no Harrowix.DAT", remove("DATA/Harrowix.DAT"), "\a\nError Opening .DAT file!\a\n",
       "harrowix: cannot open DATA/Harrowix.DAT: No such file or directory; an empty file is a "
       "valid first last-run file (touch DATA/Harrowix.DAT)\n"},
      {"Harrowix.DAT refused", refuse("Harrowix.DAT"), "\a\nError Opening .DAT file!\a\n",
       "harrowix: cannot open DATA/Harrowix.DAT: Permission denied\n"},
      {"no email.hdr", remove("MAIL/email.hdr"), "\a\nCould not open Email.hdr!\a\n",
       "harrowix: cannot open MAIL/email.hdr: No such file or directory; nothing was weeded\n"},
      {"no shortmsg.dat", remove("DATA/shortmsg.dat"), "\a\nCould not open Shortmsg.dat!\a\n",
       "harrowix: cannot open DATA/shortmsg.dat: No such file or directory; nothing was weeded\n"},
      // Known before the first change: nothing is weeded.
      {"no users.idx", remove("DATA/users.idx"), "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot open DATA/users.idx: No such file or directory; nothing was weeded\n"},
      // Refused only when the rebuild creates it, after the pass.
      {"users.tmp refused", refuse("users.tmp"), waxed + "\a\nError rebuilding user index!\a\n",
       "harrowix: cannot open users.tmp: Permission denied" + weededOne},
      // Vellomar.dat and Harrowix.DAT are there and were read: no hint of
      // the board's directory or of a first run.
      // Read at the start, opened by the checks before the first change,
      // refused (or gone) at the count update.
      {"Vellomar.dat refused at the count update",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kOpen, "Vellomar.dat", 3, 0, EACCES});
       },
       waxed + "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: Permission denied" + weededOne},
      {"Vellomar.dat gone at the count update",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kOpen, "Vellomar.dat", 3, 0, ENOENT});
       },
       waxed + "\a\nCould not open Vellomar.dat!\a\n",
       "harrowix: cannot open Vellomar.dat: No such file or directory" + weededOne},
      // The new day is written through Harrowix.NEW, renamed over the file.
      {"Harrowix.DAT's new file refused",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kOpen, "Harrowix.NEW", 1, 0, EACCES});
       },
       "\a\nError Opening .DAT file!\a\n",
       "harrowix: cannot open DATA/Harrowix.NEW: Permission denied\n"},
      {"Harrowix.UND refused",
       [&](const TempDir& d, FaultEnv& env) {
         writeText(d / "DATA/Harrowix.UND", "");
         refuse("Harrowix.UND")(d, env);
       },
       "\a\nError reading Harrowix.UND!\a\n",
       "harrowix: cannot open DATA/Harrowix.UND: Permission denied\n"},
      {"Harrowix.UND not to be made", refuse("Harrowix.UND"), "\a\nError writing Harrowix.UND!\a\n",
       "harrowix: cannot open DATA/Harrowix.UND: Permission denied\n"},
      {"Harrowix.UND full",
       [](const TempDir&, FaultEnv& env) {
         env.add({FaultOp::kWrite, "Harrowix.UND", 1, 3, ENOSPC});
       },
       "\a\nError writing Harrowix.UND!\a\n",
       "harrowix: cannot write DATA/Harrowix.UND: No space left on device\n"},
      {"Harrowix.UND damaged",
       [](const TempDir& d, FaultEnv&) { writeText(d / "DATA/Harrowix.UND", "not a journal"); },
       "\a\nError reading Harrowix.UND!\a\n",
       "harrowix: DATA/Harrowix.UND is damaged: a record fails its checksum or its length, or "
       "names a run or a user there cannot be, or it is not an undo journal; move it away to run "
       "without the undo of the earlier runs\n"},
      {"Harrowix.UND of another version",
       [](const TempDir& d, FaultEnv&) {
         writeText(d / "DATA/Harrowix.UND", std::string("HXUNDO\x05\x00", 8));
       },
       "\a\nError reading Harrowix.UND!\a\n",
       "harrowix: DATA/Harrowix.UND is an undo journal of a version this program does not know\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/");
    board.addUser(makeUser("CAROL", storedDaysBefore(kToday, 10)));
    board.addUser(makeUser("DAVE", storedDaysBefore(kToday, 400)));
    board.addMail({3, 2}).addShortMessage({2, "for carol"}).indexAllUsers();
    board.write(dir.path());
    FaultEnv env;
    c.arrange(dir, env);

    const InProcessResult run = runInProcess(dir.path(), {"180"}, kToday, "", env);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, startupText(180, kTodayText, {kDefaultLogEcho}) + c.shown);
    EXPECT_EQ(run.err, c.diagnostic);
  }
}

}  // namespace
}  // namespace harrowix::testkit
