// Undoing a run from the undo journal: harrowix-undo and harrowix-report both
// call it, the report and the preview on a dry-run file seam.
//
// One undo, one run: the run undone is the newest one not yet undone, and
// only it. A run that weeded and protected nobody gets only its Harrowix.DAT
// back; a run cut short before its first change has nothing to put back and
// is only marked undone; the next undo takes the run before.
// What the board wrote after the run survives. A plan (undo_plan.h) gives
// each user of the run its fate before anything is written: a user whose
// record changed since the run is left whole. Then each user put back, newest
// first, goes through its steps (undo_user.h: the journal's record, the mail
// and short messages of undo_mail.h, the record, the log entry), and the run
// through the index (undo_index.h), the user count (undo_count.h),
// Harrowix.DAT (undo_last_run.h) and the log's line; each step states its
// rules. A signal ends the undo between users, or after the index and the
// count, which run whole; they then agree with the users put back, and a
// second undo finishes the rest: what an undo has already put back counts as
// restored, not as changed since.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/system_config.h"
#include "bbsfiles/undo_journal.h"
#include "bbsfiles/written_files.h"
#include "calendar/day_number.h"
#include "console/diagnostics.h"

namespace harrowix {

// Why something of a run is not put back.
enum class LeftReason {
  kUserRecordChanged,   // the record is neither before nor after: nothing of the user
  kUserRecordGone,      // users.dat no longer holds the record whole
  kMailNotTheUsers,     // neither party is the user now (email.hdr was packed): it stays
  kMailShared,          // the header also belongs to a user who is left: it stays marked
  kMailGone,            // email.hdr no longer holds the header whole
  kMailFileMissing,     // there is no email.hdr: the header cannot go back
  kMessageReused,       // the slot is another user's now: it stays whole
  kMessageChanged,      // the length byte is neither the run's before nor after: it stays whole
  kMessageGone,         // shortmsg.dat no longer holds the message whole
  kMessageFileMissing,  // there is no shortmsg.dat: the message cannot go back
  kLastRunChanged,      // Harrowix.DAT no longer holds the run's day number
  kLastRunTooLong,      // Harrowix.DAT was too long for the journal
  kLogMissing,          // the log's directory is missing: no entries are written
  kCountInDoubt,        // the count holds neither the run's before nor its after value
};

struct LeftItem {
  int16_t user = 0;     // 0 for Harrowix.DAT and the log
  uint32_t record = 0;  // the mail header or short message
  LeftReason reason = LeftReason::kUserRecordChanged;
};

struct RestoredUser {
  int16_t user = 0;
  std::string name;
  bool weeded = true;              // false: the run protected the user
  bool earlier = false;            // an earlier undo put the user back whole
  std::vector<uint32_t> mail;      // headers whose mark is cleared
  std::vector<uint32_t> messages;  // messages given back their length and user
  std::vector<uint32_t> index;     // old positions of the entries put back
};

// A user the undo leaves whole (changed since the run, or already as
// before it), with the name the record holds now.
struct LeftUser {
  int16_t user = 0;
  std::string name;
};

struct UndoResult {
  bool nothingToUndo = false;
  RunHeader run;                       // the run undone
  size_t runUsers = 0;                 // users the run weeded or protected, as found
  std::vector<RestoredUser> restored;  // newest first, as put back
  std::vector<LeftUser> usersLeft;
  // Users of whom every byte the run changed is as before it: not put back,
  // not logged, not counted.
  std::vector<LeftUser> asBefore;
  std::vector<LeftItem> left;
  bool lastRunRestored = false;
  bool countRaised = false;
  int16_t countBefore = 0, countAfter = 0;
  bool interrupted = false;
  // Harrowix.DAT could not be written back: the run stays to be undone.
  bool lastRunWriteFailed = false;
  // A log entry could not be written; the run is undone all the same.
  bool logWriteFailed = false;
  bool whole() const { return left.empty() && !interrupted; }
  // Nothing was put back and nothing left: every byte the run changed is as
  // before it (a run cut short before its first change).
  bool nothingToPutBack() const {
    return restored.empty() && left.empty() && !lastRunRestored && !countRaised && !interrupted;
  }
};

struct UndoSetting {
  Env& env;
  Diagnostics& diagnostics;
  DayNumber today = 0;
  DateText todayText;
  // Vellomar.dat as the program read it: the board's paths and the count.
  const SystemConfig& config;
  // The files the undo writes through `env`, flushed before the journal
  // says it wrote them; none for a preview.
  WrittenFiles* written = nullptr;
};

// The run an undo would take: the newest not undone; nullptr when every run
// is undone.
const JournalRun* runToUndo(const Journal& journal);

// Undoes the run, with users.dat already open and locked in `users`. A stop
// throws FatalStop; a signal ends the undo with `interrupted` set after the
// index and the count.
UndoResult undoLatestRun(UndoSetting& setting, RecordFile& users);

const char* leftReasonText(LeftReason reason);

}  // namespace harrowix
