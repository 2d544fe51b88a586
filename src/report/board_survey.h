// The board as the report sees it: every file read once, read-only, into
// plain facts. Nothing here opens a file for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/last_run_file.h"
#include "calendar/day_number.h"
#include "weeding/run_context.h"
#include "weeding/user_facts.h"

namespace harrowix {

// A file that opens but fails to read stops the report.
enum class FileState {
  kMissing,  // cannot be opened (absent, or a directory)
  kRead,     // read to the end
};

// One file of fixed-length records.
struct RecordFileSurvey {
  std::string path;  // as found on the disk, or as built when missing
  FileState state = FileState::kMissing;
  int openError = 0;          // why it could not be opened (ENOENT: it is absent)
  size_t records = 0;         // whole records read
  int64_t trailingBytes = 0;  // bytes after the last whole record
};

struct SurveyedUser {
  int16_t number = 0;
  UserFacts facts;
  // The records the run's cleanup rewrites for the user's number.
  size_t mailHeaders = 0;    // headers naming the number as either party
  size_t shortMessages = 0;  // short messages for the number
};

struct LastRunSurvey {
  std::string path;
  bool present = false;
  int openError = 0;         // why it could not be opened (ENOENT: it is absent)
  bool holdsNumber = false;  // false: empty or no number, which means no earlier run
  int16_t lastRunDay = 0;
};

// Whether the run could open its activity log (the default SYSOP.LOG); it is
// not opened here.
struct RunFilesSurvey {
  std::string activityLog;
  bool logOpens = false;  // an existing file, or a missing one in an existing directory
};

struct BoardSurvey {
  DayNumber today = 0;
  int16_t guardDays = kDefaultGuardDays;  // a last run more days back gives the date warning
  int16_t userCount = 0;                  // from Vellomar.dat
  RecordFileSurvey userFile;
  // Another process holds the lock of users.dat (a run): one started now is
  // refused.
  bool userFileLocked = false;
  std::vector<SurveyedUser> users;  // records 2 and up, in file order
  // The mail and the short messages are counted, never kept: what the survey
  // holds of them does not grow with the files.
  RecordFileSurvey mailFile;
  size_t markedMail = 0;  // headers whose deletion mark is set already
  RecordFileSurvey shortMessageFile;
  size_t messagesForNoUser = 0;
  size_t emptyMessages = 0;  // messages whose text is empty
  RecordFileSurvey indexFile;
  std::vector<int16_t> indexEntries;  // the user number of each entry, in file order
  LastRunSurvey lastRun;
  RunFilesSurvey runFiles;
};

// Reads the board in the current directory, with the activity log and the
// days of the date warning of a run with `options`. Vellomar.dat and
// users.dat must be there and readable: otherwise FatalStop with a message
// that says what is wrong. The other files are optional and only noted as
// missing. A failed read of any file is a FatalStop of the kind StopOp::kRead.
BoardSurvey surveyBoard(Env& env, DayNumber today, const RunOptions& options = RunOptions());

}  // namespace harrowix
