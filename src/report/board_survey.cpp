#include "report/board_survey.h"

#include <functional>
#include <memory>
#include <unordered_map>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"
#include "weeding/run_context.h"

namespace harrowix {

namespace {

using RecordReader = std::function<void(const std::vector<uint8_t>& record)>;

// Walks a whole record file read-only. A file whose walk ends before its
// last whole record could not be read to the end.
RecordFileSurvey readRecordFile(Env& env, const std::string& builtPath, StopFile which,
                                size_t recordSize, const RecordReader& read) {
  RecordFileSurvey survey;
  survey.path = resolvePath(env, builtPath);
  std::unique_ptr<File> file = env.open(survey.path, OpenMode::kRead);
  if (!file) return survey;
  RecordFile records(std::move(file), recordSize, which);
  scanRecords(records, [&](std::vector<uint8_t>& record, int64_t, int64_t) {
    ++survey.records;
    read(record);
  });
  records.close();
  FileStatus status;
  const bool sized = env.status(survey.path, &status);
  const int64_t whole = static_cast<int64_t>(survey.records * recordSize);
  if (sized && status.size - whole < static_cast<int64_t>(recordSize)) {
    survey.state = FileState::kRead;
    survey.trailingBytes = status.size - whole;
  } else {
    survey.state = FileState::kIncomplete;
  }
  return survey;
}

LastRunSurvey readLastRun(Env& env, const std::string& builtPath) {
  LastRunSurvey survey;
  survey.path = resolvePath(env, builtPath);
  std::unique_ptr<File> file = env.open(survey.path, OpenMode::kRead);
  if (!file) return survey;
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
  survey.indexTempBlocked = isDirectory(env, resolvePath(env, kIndexTempName));
  return survey;
}

// The records the run rewrites for each user: the cleanup works by user
// number, so users that share a number (a file of more than 65,536 records)
// each get the records of that number.
void countUserRecords(BoardSurvey& board) {
  std::vector<int> mailOf(user::kUserNumbers), shortOf(user::kUserNumbers);
  const auto slot = [](int16_t number) { return static_cast<uint16_t>(number); };
  for (const SurveyedMail& m : board.mail) {
    ++mailOf[slot(m.partyUserA)];
    if (m.partyUserB != m.partyUserA) ++mailOf[slot(m.partyUserB)];  // one header, once per user
  }
  for (const SurveyedShortMessage& sm : board.shortMessages)
    ++shortOf[slot(sm.userNumber)];
  for (SurveyedUser& u : board.users) {
    u.mailHeaders = mailOf[slot(u.number)];
    u.shortMessages = shortOf[slot(u.number)];
  }
}

}  // namespace

// The same matching as the run's cleanup.
bool mailNamesUser(const SurveyedMail& mail, int16_t userNumber) {
  return mail.partyUserB == userNumber || mail.partyUserA == userNumber;
}

bool shortMessageIsFor(const SurveyedShortMessage& message, int16_t userNumber) {
  return message.userNumber == userNumber;
}

BoardSurvey surveyBoard(Env& env, DayNumber today) {
  // Stops with its own message when Vellomar.dat is missing or too short.
  const SystemConfig config = readSystemConfig(env, kDefaultLogName);
  BoardSurvey board;
  board.today = today;
  board.userCount = config.userCount;

  int64_t recordIndex = 0;
  board.userFile = readRecordFile(
      env, config.paths.userFile, StopFile::kUsers, user::kRecordSize, [&](const auto& record) {
        // Records 0 and 1 are not users; numbers go on in 16 bits like the run's.
        if (recordIndex >= user::kFirstExamined)
          board.users.push_back(SurveyedUser{wrap16(recordIndex), readUserFacts(record, today)});
        ++recordIndex;
      });
  if (board.userFile.state == FileState::kMissing)
    fatalStop("Could not open users.dat (looked for " + board.userFile.path + ")!",
              {StopFile::kUsers, StopOp::kOpen}, board.userFile.path);
  if (board.userFile.state == FileState::kIncomplete)
    fatalStop("Could not read users.dat (" + board.userFile.path + ") to the end!",
              {StopFile::kUsers, StopOp::kRead}, board.userFile.path);

  board.mailFile = readRecordFile(
      env, config.paths.mailHeaderFile, StopFile::kMail, mail::kRecordSize,
      [&](const auto& record) {
        board.mail.push_back(SurveyedMail{decodeInt16(&record[mail::kPartyUserA]),
                                          decodeInt16(&record[mail::kPartyUserB]),
                                          (record[mail::kStatus] & mail::kDeletedBit) != 0});
      });
  board.shortMessageFile =
      readRecordFile(env, config.paths.shortMessageFile, StopFile::kShortMessages,
                     shortmsg::kRecordSize, [&](const auto& record) {
                       board.shortMessages.push_back(SurveyedShortMessage{
                           decodeInt16(&record[shortmsg::kUserNumber]),
                           copyLengthPrefixed(record, shortmsg::kTextLength).empty()});
                     });
  board.indexFile =
      readRecordFile(env, config.paths.userIndex, StopFile::kIndex, userindex::kRecordSize,
                     [&](const auto& record) {
                       board.indexEntries.push_back(decodeInt16(&record[userindex::kUserNumber]));
                     });
  board.lastRun = readLastRun(env, config.paths.lastRunFile);
  board.runFiles = checkRunFiles(env, config.paths.activityLog);
  countUserRecords(board);
  return board;
}

}  // namespace harrowix
