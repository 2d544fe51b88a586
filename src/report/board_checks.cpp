/*
 * Compares the parts of a board survey held in memory and lists where they disagree. The users are
 * first gathered by number; the index entries are checked against them, and the numbers seen there
 * then show which users the index lacks. The user count and the file remainders are checked last,
 * whether or not there is an index.
 */
#include "report/board_checks.h"

#include <unordered_map>
#include <unordered_set>

#include "bbsfiles/layouts.h"

namespace harrowix {

namespace {

Inconsistency problemOf(ProblemKind kind) {
  Inconsistency problem;
  problem.kind = kind;
  return problem;
}

void checkFile(const RecordFileSurvey& file, const char* name, std::vector<Inconsistency>* out) {
  if (file.state == FileState::kRead && file.trailingBytes > 0) {
    Inconsistency problem = problemOf(ProblemKind::kTrailingBytes);
    problem.fileName = name;
    problem.count = file.trailingBytes;
    out->push_back(problem);
  }
}

}  // namespace

size_t usersNotDeleted(const BoardSurvey& board) {
  size_t count = 0;
  for (const SurveyedUser& u : board.users)
    count += u.facts.deleted ? 0 : 1;
  return count;
}

std::vector<Inconsistency> findInconsistencies(const BoardSurvey& board) {
  std::vector<Inconsistency> problems;
  std::unordered_map<int16_t, const SurveyedUser*> byNumber;
  // emplace keeps the first user when a number occurs twice.
  for (const SurveyedUser& u : board.users)
    byNumber.emplace(u.number, &u);

  std::unordered_set<int16_t> indexed;
  // Without an index file these checks are skipped; otherwise every user not deleted would be
  // listed as missing from it.
  if (board.indexFile.state != FileState::kMissing) {
    for (size_t i = 0; i < board.indexEntries.size(); ++i) {
      const int16_t number = board.indexEntries[i];
      Inconsistency problem = problemOf(ProblemKind::kIndexToNoUser);
      problem.indexPosition = i;
      problem.userNumber = number;
      const auto user = byNumber.find(number);
      // The order of these tests decides the kind. Numbers below the first user come first, since
      // the lookup would call them past the end. The insert marks a number as seen even when its
      // user is deleted: with entries 5 and 5 and user 5 deleted, the first is kIndexToDeletedUser
      // and the second kDuplicateIndexEntry.
      if (number < user::kFirstExamined) {
        problem.kind = ProblemKind::kIndexToNoUser;
      } else if (user == byNumber.end()) {
        problem.kind = ProblemKind::kIndexPastEnd;
      } else if (!indexed.insert(number).second) {
        problem.kind = ProblemKind::kDuplicateIndexEntry;
      } else if (user->second->facts.deleted) {
        problem.kind = ProblemKind::kIndexToDeletedUser;
      } else {
        continue;
      }
      problems.push_back(problem);
    }
    for (const SurveyedUser& u : board.users) {
      if (!u.facts.deleted && indexed.count(u.number) == 0) {
        Inconsistency problem = problemOf(ProblemKind::kUserMissingFromIndex);
        problem.userNumber = u.number;
        problems.push_back(problem);
      }
    }
  }

  const size_t live = usersNotDeleted(board);
  if (static_cast<int64_t>(board.userCount) != static_cast<int64_t>(live)) {
    Inconsistency problem = problemOf(ProblemKind::kWrongUserCount);
    problem.count = static_cast<int64_t>(live);
    problems.push_back(problem);
  }

  checkFile(board.userFile, "users.dat", &problems);
  checkFile(board.indexFile, "users.idx", &problems);
  checkFile(board.mailFile, "email.hdr", &problems);
  checkFile(board.shortMessageFile, "shortmsg.dat", &problems);
  return problems;
}

}  // namespace harrowix
