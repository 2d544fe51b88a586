#include "report/run_forecast.h"

#include "base/int_text.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_set.h"
#include "weeding/decision.h"

namespace harrowix {

namespace {

std::vector<int16_t> numbersOf(const std::vector<SurveyedUser>& users) {
  std::vector<int16_t> numbers;
  for (const SurveyedUser& u : users)
    numbers.push_back(u.number);
  return numbers;
}

// The mail headers whose deletion mark the cleanup of `users` sets: a header
// already marked is rewritten with the same bytes.
std::vector<size_t> changedMailOf(const BoardSurvey& board, const std::vector<int16_t>& users) {
  const UserSet weeded(users);
  std::vector<size_t> changed;
  for (size_t i = 0; i < board.mail.size(); ++i) {
    const SurveyedMail& m = board.mail[i];
    if (m.marked) continue;
    if ((weeded.contains(m.partyUserA) && mailNamesUser(m, m.partyUserA)) ||
        (weeded.contains(m.partyUserB) && mailNamesUser(m, m.partyUserB)))
      changed.push_back(i);
  }
  return changed;
}

// Every short message for one of `users` is emptied, and its user number
// becomes -1, so its bytes always change.
std::vector<size_t> changedShortMessagesOf(const BoardSurvey& board,
                                           const std::vector<int16_t>& users) {
  const UserSet weeded(users);
  std::vector<size_t> changed;
  for (size_t i = 0; i < board.shortMessages.size(); ++i) {
    const SurveyedShortMessage& s = board.shortMessages[i];
    if (weeded.contains(s.userNumber) && shortMessageIsFor(s, s.userNumber)) changed.push_back(i);
  }
  return changed;
}

}  // namespace

Verdict verdictFor(const UserFacts& user, int16_t weedThreshold) {
  // The run the report shows: "harrowix <days> /Y", which asks nothing.
  RunOptions options;
  options.weedThreshold = weedThreshold;
  options.override = true;
  switch (decideUser(user, options)) {
    case Outcome::kWeed:
      return Verdict::kWeed;
    case Outcome::kProtected:
      return Verdict::kProtected;
    case Outcome::kAlreadyWeeded:
      return Verdict::kDeleted;
    case Outcome::kNotCandidate:
    case Outcome::kAsk:
    case Outcome::kSpared:
      break;
  }
  return Verdict::kKeep;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kKeep:
      return "keep";
    case Verdict::kWeed:
      return "weed";
    case Verdict::kProtected:
      return "protected";
    case Verdict::kDeleted:
      return "deleted";
  }
  return "";
}

bool raisesDateWarning(const BoardSurvey& board) {
  return dateLooksWrong(board.lastRun.lastRunDay, kDefaultGuardDays, board.today);
}

RunForecast forecastRun(const BoardSurvey& board, int16_t weedThreshold) {
  RunForecast forecast;
  forecast.weedThreshold = weedThreshold;
  for (const SurveyedUser& u : board.users) {
    switch (verdictFor(u.facts, weedThreshold)) {
      case Verdict::kWeed:
        forecast.weeded.push_back(u);
        break;
      case Verdict::kProtected:
        forecast.spared.push_back(u);
        break;
      case Verdict::kDeleted:
        forecast.passedOver.push_back(u);
        break;
      case Verdict::kKeep:
        break;
    }
  }

  // The activity log is opened, then the last-run file read, before the pass.
  if (!board.runFiles.logOpens) {
    forecast.stop = RunStop::kNoActivityLog;
    return forecast;
  }
  if (!board.lastRun.present) {
    forecast.stop = RunStop::kNoLastRunFile;
    return forecast;
  }
  forecast.dateWarning = raisesDateWarning(board);
  if (forecast.weeded.empty()) return forecast;  // the cleanup files and the index are never opened

  // The cleanup opens email.hdr, then shortmsg.dat, for the first user weeded.
  std::vector<int16_t> done = numbersOf(forecast.weeded);
  if (board.mailFile.state == FileState::kMissing) {
    forecast.stop = RunStop::kNoMailFile;
    return forecast;
  }
  if (board.shortMessageFile.state == FileState::kMissing) {
    forecast.stop = RunStop::kNoShortMessageFile;
    forecast.changedMail = changedMailOf(board, {done.front()});
    return forecast;
  }
  forecast.changedUsers = done;
  forecast.changedMail = changedMailOf(board, done);
  forecast.changedShortMessages = changedShortMessagesOf(board, done);
  if (board.indexFile.state == FileState::kMissing) {
    forecast.stop = RunStop::kNoIndexFile;
    return forecast;
  }
  if (board.runFiles.indexTempBlocked) {
    forecast.stop = RunStop::kIndexTempBlocked;
    return forecast;
  }
  forecast.indexRewritten = true;
  const UserSet weeded(done);
  for (size_t i = 0; i < board.indexEntries.size(); ++i) {
    if (weeded.contains(board.indexEntries[i])) forecast.droppedIndexEntries.push_back(i);
  }
  forecast.droppedIndexBytes = board.indexFile.trailingBytes;
  forecast.newUserCount =
      wrap16(static_cast<int64_t>(board.userCount) - static_cast<int64_t>(done.size()));
  return forecast;
}

}  // namespace harrowix
