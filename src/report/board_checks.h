// The inconsistencies of a board that a sysop must fix by hand: a user index
// out of step with the user file, a wrong user count, half records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/board_survey.h"

namespace harrowix {

enum class ProblemKind {
  kIndexToDeletedUser,    // an index entry points to a deleted user
  kIndexPastEnd,          // an index entry points past the last record of users.dat
  kIndexToNoUser,         // an index entry points to record 0 or 1, or a negative number
  kDuplicateIndexEntry,   // a second (or later) entry for the same user
  kUserMissingFromIndex,  // a user who is not deleted has no index entry
  kWrongUserCount,        // Vellomar.dat's count differs from the users not deleted
  kTrailingBytes,         // a file ends with a remainder shorter than a record
};

struct Inconsistency {
  ProblemKind kind = ProblemKind::kWrongUserCount;
  size_t indexPosition = 0;  // index problems: the entry's position, from 0
  int16_t userNumber = 0;    // the user concerned
  int64_t count = 0;         // kWrongUserCount: users not deleted; kTrailingBytes: the bytes
  std::string fileName;      // kTrailingBytes
};

// Users numbered 2 and up without the deleted bit: what the user count should say.
size_t usersNotDeleted(const BoardSurvey& board);

// Every inconsistency, index problems in index order, then users missing from
// the index in user order, then the count, then the files.
std::vector<Inconsistency> findInconsistencies(const BoardSurvey& board);

}  // namespace harrowix
