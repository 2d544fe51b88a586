#include "report/board_survey.h"

#include <cerrno>
#include <functional>
#include <memory>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/system_config.h"
#include "weeding/run_context.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

using RecordReader = std::function<void(RecordView record)>;

// No bound on a file's records.
constexpr int64_t kAnyRecords = -1;

// Stops as the run's openUserFile does when the open file holds more than
// `most` whole records, from its size alone: nothing of it is read, however
// large (or sparse) it is.
void refuseLargerThan(File& file, const std::string& path, StopFile which, size_t recordSize,
                      int64_t most) {
  FileStatus status;
  if (!file.status(&status)) fatalStop({which, StopOp::kOpen}, path, file.lastError());
  if (status.size / static_cast<int64_t>(recordSize) > most)
    fatalStop({which, StopOp::kTooLarge}, path);
}

// Walks a whole record file read-only; a failed read stops the report. A
// file of more than `most` records (unless kAnyRecords) stops it with the
// run's stop of a file too large: checked before the first read, and again
// at each record, for a file that grows while it is read.
RecordFileSurvey readRecordFile(Env& env, const std::string& builtPath, StopFile which,
                                size_t recordSize, const RecordReader& read,
                                int64_t most = kAnyRecords) {
  RecordFileSurvey survey;
  survey.path = resolvePath(env, builtPath);
  std::unique_ptr<File> file = env.open(survey.path, OpenMode::kRead);
  if (!file) {
    survey.openError = env.lastError();
    return survey;
  }
  if (most != kAnyRecords) refuseLargerThan(*file, survey.path, which, recordSize, most);
  RecordFile records(std::move(file), recordSize, which);
  scanRecords(records, [&](RecordView record, int64_t, int64_t) {
    if (most != kAnyRecords && static_cast<int64_t>(survey.records) >= most)
      fatalStop({which, StopOp::kTooLarge}, survey.path);
    ++survey.records;
    read(record);
  });
  records.close();
  survey.state = FileState::kRead;
  FileStatus status;
  if (env.status(survey.path, &status))
    survey.trailingBytes = status.size % static_cast<int64_t>(recordSize);
  return survey;
}

// Whether another process holds the lock a run takes: a shared lock is
// refused then. Taken and given back at once, so a run that starts in just
// that instant is refused and can simply be started again.
bool lockedByAnother(Env& env, const std::string& path) {
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  if (!file || file->tryLockShared()) return false;
  return file->lastError() == EWOULDBLOCK;
}

LastRunSurvey readLastRun(Env& env, const std::string& builtPath) {
  LastRunSurvey survey;
  survey.path = resolvePath(env, builtPath);
  std::unique_ptr<File> file = env.open(survey.path, OpenMode::kRead);
  if (!file) {
    survey.openError = env.lastError();
    return survey;
  }
  survey.present = true;
  survey.holdsNumber = readLastRunDay(*file, &survey.lastRunDay);
  file->close();
  return survey;
}

RunFilesSurvey checkRunFiles(Env& env, const std::string& builtLogPath) {
  RunFilesSurvey survey;
  survey.activityLog = resolvePath(env, builtLogPath);
  FileStatus status;
  if (env.status(survey.activityLog, &status)) {
    survey.logOpens = !status.isDirectory;
  } else {
    const size_t slash = survey.activityLog.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : survey.activityLog.substr(0, slash + 1);
    survey.logOpens = isDirectory(env, parent);
  }
  return survey;
}

// How many records belong to each 16-bit user number, by the cleanup's own
// rule: the cleanup works by user number, so users that share a number (a
// file of more than 65,536 records) each get the records of that number.
class RecordsPerUser {
 public:
  void add(const RecordUsers& owners) {
    for (const int16_t number : owners)
      ++counts_[slot(number)];
  }
  size_t of(int16_t number) const { return counts_[slot(number)]; }

 private:
  static size_t slot(int16_t number) { return static_cast<uint16_t>(number); }
  std::vector<size_t> counts_ = std::vector<size_t>(user::kUserNumbers);
};

}  // namespace

BoardSurvey surveyBoard(Env& env, DayNumber today, const RunOptions& options) {
  // Stops with its own message when Vellomar.dat is missing or too short.
  const SystemConfig config = readSystemConfig(env, options.logName);
  BoardSurvey board;
  board.today = today;
  board.guardDays = options.guardDays;
  board.userCount = config.userCount;

  int64_t recordIndex = 0;
  // The run refuses a file of more users than it can number before it
  // changes anything; the report refuses it before it reads it.
  board.userFile = readRecordFile(
      env, config.paths.userFile, StopFile::kUsers, user::kRecordSize,
      [&](RecordView record) {
        // Records 0 and 1 are not users; numbers go on in 16 bits like the run's.
        if (recordIndex >= user::kFirstExamined)
          board.users.push_back(SurveyedUser{wrap16(recordIndex), readUserFacts(record, today)});
        ++recordIndex;
      },
      user::kMostRecords);
  if (board.userFile.state == FileState::kMissing)
    fatalStop({StopFile::kUsers, StopOp::kOpen}, board.userFile.path, board.userFile.openError);
  board.userFileLocked = lockedByAnother(env, board.userFile.path);

  RecordsPerUser mailOf, shortOf;
  board.mailFile = readRecordFile(
      env, config.paths.mailHeaderFile, StopFile::kMail, mail::kRecordSize, [&](RecordView record) {
        board.markedMail += (record[mail::kStatus] & mail::kDeletedBit) != 0 ? 1 : 0;
        mailOf.add(mailHeaderUsers(record.data()));
      });
  board.shortMessageFile = readRecordFile(
      env, config.paths.shortMessageFile, StopFile::kShortMessages, shortmsg::kRecordSize,
      [&](RecordView record) {
        const int16_t number = decodeInt16(record.data() + shortmsg::kUserNumber);
        board.messagesForNoUser += number == shortmsg::kNoUser ? 1 : 0;
        board.emptyMessages += copyLengthPrefixed(record, shortmsg::kTextLength).empty() ? 1 : 0;
        shortOf.add(shortMessageUsers(record.data()));
      });
  board.indexFile = readRecordFile(
      env, config.paths.userIndex, StopFile::kIndex, userindex::kRecordSize,
      [&](RecordView record) {
        board.indexEntries.push_back(decodeInt16(record.data() + userindex::kUserNumber));
      });
  board.lastRun = readLastRun(env, config.paths.lastRunFile);
  board.runFiles = checkRunFiles(env, config.paths.activityLog);
  for (SurveyedUser& u : board.users) {
    u.mailHeaders = mailOf.of(u.number);
    u.shortMessages = shortOf.of(u.number);
  }
  return board;
}

}  // namespace harrowix
