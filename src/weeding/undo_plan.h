// The plan of an undo: what becomes of each user of the run, decided once
// from the user's record and the journal before anything is written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bbsfiles/record_file.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/run_order.h"

namespace harrowix {

// What a user's record says now about the run's change. The run changes one
// bit of one byte of the record and writes the record whole, so a write of
// it cut short leaves it as before or as the run left it, never between.
enum class RecordState { kAsRunLeft, kAsBefore, kChanged, kGone };

enum class UserFate {
  kRestore,          // the run's change is put back where it still holds
  kRestoredEarlier,  // an earlier undo put the weeded user back and counted it
  kLeftChanged,      // the record changed since the run: nothing of the user goes back
  kLeftGone,         // users.dat no longer holds the record whole: nothing goes back
};

// The record's state by the journal's digests, each only where the journal's bits lead
// from it to the other digest (else kChanged); nullptr: not whole.
RecordState recordStateOf(const UserChange& change, const std::vector<uint8_t>* record);

// Each user of `run` as users.dat holds it now (what it holds, when not
// whole), the record's state, and the run's order read with those states.
struct RunUsersNow {
  std::vector<std::vector<uint8_t>> records;
  std::vector<RecordState> states;
  RunOrder order;
};
RunUsersNow readRunUsers(const JournalRun& run, RecordFile& users);

// The rules: a user whose record is neither as the run left it nor as before
// is left, whatever an earlier undo did; a weeded user an earlier undo
// `counted` in the user count is back already; any other is put back, also
// one whose record is as before (the run stopped before the record, maybe
// before the mail, or an earlier undo put it back).
UserFate userFate(RecordState state, bool weeded, bool counted);

struct PlannedUser {
  const UserChange* change = nullptr;
  std::vector<uint8_t> record;  // as users.dat holds it (what it holds, when gone)
  std::string name;             // from `record`
  RecordState state = RecordState::kGone;
  UserFate fate = UserFate::kLeftGone;
  bool begun = false;  // an earlier undo began to put the user back
  bool left() const { return fate == UserFate::kLeftChanged || fate == UserFate::kLeftGone; }
};

struct UndoPlan {
  std::vector<PlannedUser> users;  // newest first, as they are put back
  std::set<int16_t> left;          // whose mail shared with others stays marked
};

// Reads the record of each user of `run` and gives each its fate; `counted`
// are the users an earlier undo counted in the user count. Only the users
// the run's order names (run_order.h) are planned: of a run that ended,
// those it marked done; of one cut short, also the one in progress (and,
// where the board proves records were lost, those the bytes show begun).
UndoPlan planUndo(const JournalRun& run, RecordFile& users, const std::set<int16_t>& counted);

}  // namespace harrowix
