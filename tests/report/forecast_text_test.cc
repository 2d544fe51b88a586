/*
 * Compares the sentence that predictedStopText returns with the exact text expected for each kind
 * of predicted stop. Every forecast is filled in by hand, so no board is built and no file is
 * opened; paths and error numbers are plain inputs. Together the rows show how the stop, its
 * phase, the error number and the before-change flag shape the wording.
 */
#include "report/forecast_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace harrowix {
namespace {

// One forecast and its sentence. Apart from `text`, each field is copied into the RunForecast
// member it corresponds to; `text` is the expected result and also labels the case in a failure.
struct StopTextCase {
  RunStop stop;
  StopKind kind;
  RunPhase phase;
  const char* message;  // the stop's own, without bells and line ends
  const char* path;
  // An errno value, or 0 where no system call failed. It can change the sentence: ENOENT reads as
  // "is missing", EACCES as "cannot be opened (Permission denied)".
  int error;
  const char* text;
  // The default lets rows leave this out; it has to stay the last member for that to work, as the
  // rows are filled in by position.
  bool beforeChange = false;  // found by the run's checks before its first change
};

// A predicted stop reads as what failed, in the stop's own message where the
// report quotes it, and what the run has done by the phase it came in.
TEST(ForecastTextTest, APredictedStopSaysWhatFailedAndWhatTheRunHasDoneByThen) {
  // Several rows differ in one respect to show what it decides. For users.tmp, EISDIR speaks of a
  // directory in the way, while EROFS quotes the system's reason. For a missing users.idx, the
  // completion phase says that the index cannot be rebuilt after the pass; found before the first
  // change, the same file stops the run at the first weeded user and nothing is weeded. An empty
  // path drops the parentheses after a quoted message, and kNone gives an empty text.
  const StopTextCase cases[] = {
      {RunStop::kNoActivityLog,
       {StopFile::kLog, StopOp::kOpen},
       RunPhase::kLog,
       "Error Opening Log file!",
       "logs/SYSOP.LOG",
       ENOENT,
       "the activity log logs/SYSOP.LOG cannot be opened (\"Error Opening Log file!\"): nothing "
       "is weeded."},
      {RunStop::kNoLastRunFile,
       {StopFile::kLastRun, StopOp::kOpen},
       RunPhase::kDateGuard,
       "Error Opening .DAT file!",
       "Harrowix.DAT",
       ENOENT,
       "Harrowix.DAT is missing (\"Error Opening .DAT file!\"): nothing is weeded. Create it "
       "first; an empty file will do."},
      {RunStop::kNoMailFile,
       {StopFile::kMail, StopOp::kOpen},
       RunPhase::kPass,
       "Could not open Email.hdr!",
       "email.hdr",
       ENOENT,
       "email.hdr is missing: the run stops at the first user it weeds (GONE #2) before it "
       "changes anything."},
      {RunStop::kNoShortMessageFile,
       {StopFile::kShortMessages, StopOp::kOpen},
       RunPhase::kPass,
       "Could not open Shortmsg.dat!",
       "shortmsg.dat",
       ENOENT,
       "shortmsg.dat is missing: the run stops at the first user it weeds (GONE #2) after "
       "marking that user's mail, before the user's record is changed."},
      {RunStop::kNoIndexFile,
       {StopFile::kIndex, StopOp::kOpen},
       RunPhase::kCompletion,
       "Error rebuilding user index!",
       "users.idx",
       ENOENT,
       "users.idx is missing: after the pass the index cannot be rebuilt, and the user count is "
       "not lowered."},
      {RunStop::kIndexTempBlocked,
       {StopFile::kIndexTemp, StopOp::kOpen},
       RunPhase::kCompletion,
       "Error rebuilding user index!",
       "users.tmp",
       EISDIR,
       "a directory named users.tmp is in the way of the index rebuild: the index is not "
       "rebuilt, and the user count is not lowered."},
      {RunStop::kIndexTempBlocked,
       {StopFile::kIndexTemp, StopOp::kOpen},
       RunPhase::kCompletion,
       "Error rebuilding user index!",
       "users.tmp",
       EROFS,
       "users.tmp cannot be created in the current directory (Read-only file system): the index "
       "is not rebuilt, and the user count is not lowered."},
      {RunStop::kIndexRenameRefused,
       {StopFile::kIndex, StopOp::kRename},
       RunPhase::kCompletion,
       "Error rebuilding user index!",
       "users.idx",
       EXDEV,
       "users.tmp cannot be renamed over users.idx (they are on different file systems): the "
       "index is not rebuilt, and the user count is not lowered."},
      // Refused rather than missing: the reason, and no advice to create it.
      {RunStop::kNoLastRunFile,
       {StopFile::kLastRun, StopOp::kOpen},
       RunPhase::kDateGuard,
       "Error Opening .DAT file!",
       "Harrowix.DAT",
       EACCES,
       "Harrowix.DAT cannot be opened (Permission denied) (\"Error Opening .DAT file!\"): nothing "
       "is weeded."},
      // Found by the checks before the pass's first change.
      {RunStop::kNoIndexFile,
       {StopFile::kIndex, StopOp::kOpen},
       RunPhase::kPass,
       "Error rebuilding user index!",
       "users.idx",
       ENOENT,
       "users.idx is missing: the run stops at the first user it weeds (GONE #2) before it "
       "changes anything: nothing is weeded.",
       true},
      {RunStop::kNoMailFile,
       {StopFile::kMail, StopOp::kOpen},
       RunPhase::kPass,
       "Could not open Email.hdr!",
       "email.hdr",
       EACCES,
       "email.hdr cannot be opened (Permission denied): the run stops at the first user it weeds "
       "(GONE #2) before it changes anything: nothing is weeded.",
       true},
      // Any other stop: its message and the path it names.
      {RunStop::kOther,
       {StopFile::kConfig, StopOp::kOpen},
       RunPhase::kCompletion,
       "Could not open Vellomar.dat!",
       "Vellomar.dat",
       EACCES,
       "\"Could not open Vellomar.dat!\" (Vellomar.dat)."},
      {RunStop::kOther,
       {StopFile::kNone, StopOp::kDateTooLate},
       RunPhase::kStart,
       "System date is past 9/18/174, the last date the board can hold!",
       "",
       0,
       "\"System date is past 9/18/174, the last date the board can hold!\"."},
      {RunStop::kNone, {}, RunPhase::kClose, "", "", 0, ""},
  };
  // The sentences for the pass name the first weeded user as "GONE #2", built from this name and
  // number.
  SurveyedUser gone;
  gone.number = 2;
  gone.facts.name = "GONE";
  for (const StopTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new forecast for each case, so no field carries over from the row before.
    RunForecast f;
    // Added in every case, even where nobody is to be named: the rows outside the pass show that
    // the user is then left out of the sentence.
    f.weeded.push_back(gone);
    f.stop = c.stop;
    f.stopKind = c.kind;
    f.stopPhase = c.phase;
    f.stopMessage = c.message;
    f.stopPath = c.path;
    f.stopError = c.error;
    f.stopBeforeChange = c.beforeChange;
    // The whole sentence is compared, so quotes, brackets and the final full stop count too.
    EXPECT_EQ(predictedStopText(f), c.text);
  }
}

}  // namespace
}  // namespace harrowix
