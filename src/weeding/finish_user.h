// The steps of one user of a run cut short, for the run that finishes it:
// made whole, made again where a power failure lost its changes, or taken
// back; each decided from the bytes read just before it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/cut_run_log.h"
#include "weeding/run_context.h"
#include "weeding/run_order.h"
#include "weeding/undo_mail.h"
#include "weeding/undo_plan.h"

namespace harrowix {

// What the finishing does with one user of the run cut short.
enum class FinishStep {
  kNone,      // untouched by the run, or taken back before
  kCount,     // done: counted among the weeded, nothing to make
  kWhole,     // made whole: everything the pass does, found afresh
  kTakeBack,  // no longer a candidate: what the run changed of it goes back
  kLeave,     // what happened cannot be told: left as it is, and said
};

// The rules, from the user's place in the run's order, its record now, and
// whether any of its mail or short-message changes is on the board. A done
// user whose record is as before lost its stores and is made whole again;
// a user in progress (or judged by its bytes) that the board shows begun is
// made whole while its record is as before or as the run left it, taken back
// once the record changed (the user called in since), and left when the
// record changed but still holds the bits the run sets, or is gone.
FinishStep finishStepOf(UserProgress progress, RecordState state, bool anyMade, bool holdsRunBits);

// The two files of mail, opened when a user first needs one.
class CutMailFiles {
 public:
  explicit CutMailFiles(RunContext& ctx) : ctx_(ctx) {}
  // The file, opened at its first use and held; a file that cannot be
  // opened stops as the run's cleanup does.
  CleanupFile& mail() {
    if (!mail_) mail_ = CleanupFile::mailHeaders(ctx_.env, ctx_.paths.mailHeaderFile);
    return *mail_;
  }
  CleanupFile& messages() {
    if (!messages_) messages_ = CleanupFile::shortMessages(ctx_.env, ctx_.paths.shortMessageFile);
    return *messages_;
  }
  // The same, nullptr when the board has no such file now.
  CleanupFile* mailIfThere() { return there(ctx_.paths.mailHeaderFile) ? &mail() : nullptr; }
  CleanupFile* messagesIfThere() {
    return there(ctx_.paths.shortMessageFile) ? &messages() : nullptr;
  }
  void close() {
    if (mail_) mail_->close();
    if (messages_) messages_->close();
  }

 private:
  bool there(const std::string& path);

  RunContext& ctx_;
  std::optional<CleanupFile> mail_, messages_;
};

// One user of the run cut short, as the board holds it now.
struct CutUser {
  const UserChange* change = nullptr;
  std::vector<uint8_t> record;
  RecordState state = RecordState::kGone;
  FinishStep step = FinishStep::kNone;
};

// What the run changed of a user's mail and short messages, put back where
// the bytes still hold the run's values (a header shared with one of
// `staysMarked` keeps its mark); gives how many records stay as they are:
// the BBS changed them since, and what the run did to them cannot be told.
size_t putBackRecords(CutMailFiles& files, const UserChange& u,
                      const std::set<int16_t>& staysMarked);

// Whether the record holds the bits the run sets (it was written, or the
// BBS set them since).
bool holdsRunBits(const UserChange& u, const CutUser& c);

// Whether any of the user's mail or short-message changes is on the board.
bool anyChangeOnBoard(const UserChange& u, CutMailFiles& files);

// What the finishing carries from user to user.
struct Finishing {
  RunContext& ctx;
  const JournalRun& run;
  RecordFile& users;
  CutMailFiles& files;
  MailCleanup& cleanup;
  CutRunLog& log;
  std::set<int16_t> staysMarked;  // the run's weeded users: their mail stays marked
};

// A user made whole: all the pass does for it, its mail and short messages
// found afresh (mail that came since, a message a stop never reached), what
// is new journalled beside what the run journalled, so that an undo puts
// back both.
void finishWhole(Finishing& f, CutUser& c);

// A user the run marked done, its record as the run left it: its mail
// marks and emptied messages that a power failure lost are made again (the
// journal's record covers them still), and its log entry where the log
// lacks it.
void redoDone(Finishing& f, const CutUser& c);

// A user the run was weeding who is no candidate now (the user called in
// since): what the run changed goes back where the bytes still hold the
// run's values, and the journal's last record of the user changes nothing.
void takeBack(Finishing& f, const CutUser& c);

// A user whose fate the board cannot tell, left as it is: said on standard
// error.
void reportLeft(Finishing& f, const CutUser& c);

}  // namespace harrowix
