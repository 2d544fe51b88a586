/*
 * Completes or reverses, one user at a time, the changes a run cut short had journalled, by
 * comparing each journalled value with the bytes the board holds now. finishStepOf chooses the
 * step from the user's progress, the state of its record and any mail or message change already
 * made; finishWhole, redoDone, takeBack and reportLeft act on the board or report. They share the
 * mail files held open in CutMailFiles and the record in CutUser. finishWhole keeps a fixed order:
 * journal start, mail and messages, log entry, user record, journal done.
 */
#include "weeding/finish_user.h"

#include <cerrno>
#include <string>

#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "weeding/run_journal.h"
#include "weeding/user_facts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

bool CutMailFiles::there(const std::string& path) {
  // Only ENOENT counts as absent. With any other status error the file counts as there, so the
  // caller goes on to open it instead of skipping its records in silence.
  FileStatus status;
  return ctx_.env.status(resolvePath(ctx_.env, path), &status) || ctx_.env.lastError() != ENOENT;
}

namespace {

// The records of a user's change still to be made, and whether any of the
// change is on the board already.
struct Remaining {
  // Each pair is a record number and the bytes just read from it, not yet changed; writeWeeded
  // takes both.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> mail, messages;
  bool anyMade = false;
};

// The mail headers the run meant to mark: made where the header still names
// the user and is marked, still to make where it is not.
void remainingMail(CleanupFile& file, const UserChange& u, Remaining& r) {
  std::vector<uint8_t> header;
  for (const MarkedMail& m : u.mail) {
    // A header marked before the run proves nothing about it, and one that cannot be read or no
    // longer names the user is not the run's to mark. Neither counts as made or as still to make.
    if (m.wasMarked || !file.read(m.record, &header) || !file.usersOf(header).contains(u.user))
      continue;
    if (file.isWeeded(header))
      r.anyMade = true;
    else
      r.mail.emplace_back(m.record, header);
  }
}

// The short messages the run meant to empty, each judged by the undo's
// rule of a message that is the run's own (each field holds the run's before
// or after value). Emptied whole, it is made; otherwise it is still to make,
// and a message with one field changed shows the change begun (a cut fell
// between its two writes).
void remainingMessages(CleanupFile& file, const UserChange& u, Remaining& r) {
  std::vector<uint8_t> message;
  for (const EmptiedMessage& m : u.messages) {
    const RecordVerdict verdict =
        judgeMessage(m, file.read(m.record, &message) ? &message : nullptr);
    if (verdict.left) continue;
    if (file.isWeeded(message)) {
      r.anyMade = true;
      continue;
    }
    if (verdict.write) r.anyMade = true;
    r.messages.emplace_back(m.record, message);
  }
}

Remaining remainingOf(const UserChange& u, CutMailFiles& files) {
  Remaining r;
  // A file is touched only when the change names records in it, so a user without mail never
  // causes a stop over a mail file that cannot be opened.
  if (!u.mail.empty()) remainingMail(files.mail(), u, r);
  if (!u.messages.empty()) remainingMessages(files.messages(), u, r);
  return r;
}

}  // namespace

bool holdsRunBits(const UserChange& u, const CutUser& c) {
  // With no bits to set, the masked comparisons below would hold for any record, so that case is
  // answered here. A record that is gone is turned away before its bytes are indexed.
  if (c.state == RecordState::kGone || (u.guardBitsSet | u.statusBitsSet) == 0) return false;
  // All the bits must be there: with 0x05 to set, a record holding only 0x04 gives 0x04, not 0x05,
  // and the answer is false.
  return (c.record[user::kGuardFlags] & u.guardBitsSet) == u.guardBitsSet &&
         (c.record[user::kStatusFlags] & u.statusBitsSet) == u.statusBitsSet;
}

FinishStep finishStepOf(UserProgress progress, RecordState state, bool anyMade, bool holdsRunBits) {
  switch (progress) {
    case UserProgress::kUntouched:
      return FinishStep::kNone;
    case UserProgress::kDone:
      // A done user is counted even when its record has changed since or is gone; only a record as
      // before shows a lost store.
      return state == RecordState::kAsBefore ? FinishStep::kWhole : FinishStep::kCount;
    case UserProgress::kInProgress:
    case UserProgress::kByBytes:
      break;
  }
  // The user record is written after the mail and messages, so finding it as the run left it
  // proves the change begun even for a user with no mail. Without either sign the step is kNone,
  // also for a changed record: changed with anyMade true and no run bits gives kTakeBack, with
  // anyMade false kNone.
  const bool begun = anyMade || state == RecordState::kAsRunLeft;
  if (!begun) return FinishStep::kNone;
  switch (state) {
    case RecordState::kAsBefore:
    case RecordState::kAsRunLeft:
      return FinishStep::kWhole;
    case RecordState::kChanged:
      return holdsRunBits ? FinishStep::kLeave : FinishStep::kTakeBack;
    case RecordState::kGone:
      return FinishStep::kLeave;
  }
  return FinishStep::kLeave;
}

bool anyChangeOnBoard(const UserChange& u, CutMailFiles& files) {
  return remainingOf(u, files).anyMade;
}

namespace {

// Adds the records found afresh that the run had not journalled.
void addFoundAfresh(UserChange& change, const std::vector<FoundRecord>& mail,
                    const std::vector<FoundRecord>& messages, std::vector<FoundRecord>& newMail,
                    std::vector<FoundRecord>& newMessages) {
  std::set<uint32_t> known;
  for (const MarkedMail& m : change.mail)
    known.insert(m.record);
  for (const FoundRecord& r : mail) {
    if (!known.count(r.index)) newMail.push_back(r);
  }
  // Mail and message records are numbered in separate files, so message 4 must not be taken for
  // known because mail header 4 is.
  known.clear();
  for (const EmptiedMessage& m : change.messages)
    known.insert(m.record);
  for (const FoundRecord& r : messages) {
    if (!known.count(r.index)) newMessages.push_back(r);
  }
  // Only the new records are added: if 4 and 9 are journalled and 4, 9 and 12 are found, 12 alone
  // joins the change.
  addFoundRecords(change, newMail, newMessages);
}

// The WAXED entry of a weeded user, where the cut run's log lacks it.
void logUnlessThere(Finishing& f, const CutUser& c) {
  if (!c.change->weeded()) return;
  // Inactivity is counted to the day of the run cut short, not to today.
  const UserFacts facts = readUserFacts(c.record, f.run.header.dayNumber);
  f.log.logWeededUser(facts.name, c.change->user, facts.inactivityDays);
}

}  // namespace

void finishWhole(Finishing& f, CutUser& c) {
  const UserChange& u = *c.change;
  UserChange change = u;
  std::vector<FoundRecord> newMail, newMessages;
  // The search comes before the journal entry and every write, since what it finds must be
  // journalled first.
  if (u.weeded()) {
    const std::vector<FoundRecord> mail = f.cleanup.findUserMail(u.user);
    const std::vector<FoundRecord> messages = f.cleanup.findUserShortMessages(u.user);
    addFoundAfresh(change, mail, messages, newMail, newMessages);
  }
  const bool more = !newMail.empty() || !newMessages.empty();
  // A start already journalled and still open is enough when nothing new was found. A done user
  // gets a fresh start, as its changes are about to be written again.
  if (more || !u.begun || u.done) journalUserStart(f.ctx, more ? &change : nullptr, u.user);
  // Taken from the old change, not the extended one: the new records are stored by the cleanup
  // below and would otherwise be written twice.
  const Remaining r = remainingOf(u, f.files);
  for (const auto& [index, bytes] : r.mail)
    f.files.mail().writeWeeded(index, bytes);
  for (const auto& [index, bytes] : r.messages)
    f.files.messages().writeWeeded(index, bytes);
  if (!newMail.empty()) f.cleanup.storeUserMail(newMail);
  if (!newMessages.empty()) f.cleanup.storeUserShortMessages(newMessages);
  logUnlessThere(f, c);
  if (c.state == RecordState::kAsBefore) {
    // The bits are added with OR, so the other flags in the same bytes keep their values.
    c.record[user::kGuardFlags] |= u.guardBitsSet;
    c.record[user::kStatusFlags] |= u.statusBitsSet;
    saveUserRecord(f.users, u.user, c.record);
    c.state = RecordState::kAsRunLeft;
  }
  journalUserDone(f.ctx, u.user);
}

void redoDone(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  // A record in any other state is left alone, with its mail and messages.
  if (c.state != RecordState::kAsRunLeft) return;
  Remaining r;
  // A file missing now is skipped: the user is done, its changes made.
  CleanupFile* mail = u.mail.empty() ? nullptr : f.files.mailIfThere();
  CleanupFile* messages = u.messages.empty() ? nullptr : f.files.messagesIfThere();
  if (mail) remainingMail(*mail, u, r);
  if (messages) remainingMessages(*messages, u, r);
  // The list holds entries only if the file was there to read, so the pointer is not null inside
  // the loop.
  for (const auto& [index, bytes] : r.mail)
    mail->writeWeeded(index, bytes);
  for (const auto& [index, bytes] : r.messages)
    messages->writeWeeded(index, bytes);
  logUnlessThere(f, c);
}

size_t putBackRecords(CutMailFiles& files, const UserChange& u,
                      const std::set<int16_t>& staysMarked) {
  size_t stay = 0;
  std::vector<uint8_t> bytes;
  for (const MarkedMail& m : u.mail) {
    if (m.wasMarked) continue;
    CleanupFile& file = files.mail();
    const RecordVerdict v =
        judgeMail(file.read(m.record, &bytes) ? &bytes : nullptr, u.user, staysMarked);
    if (v.write) file.write(m.record, *v.write);
    // A header shared with another weeded user keeps its mark for a known reason, so it is not
    // counted among the records reported as unexplained.
    if (v.left && *v.left != LeftReason::kMailShared) ++stay;
  }
  for (const EmptiedMessage& m : u.messages) {
    CleanupFile& file = files.messages();
    const RecordVerdict v = judgeMessage(m, file.read(m.record, &bytes) ? &bytes : nullptr);
    if (v.write) file.write(m.record, *v.write);
    if (v.left) ++stay;
  }
  return stay;
}

void takeBack(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  if (!u.begun) journalUserStart(f.ctx, nullptr, u.user);
  const size_t stay = putBackRecords(f.files, u, f.staysMarked);
  // Journalled after the records are put back, with the user record as it stands now; that record
  // itself is not written here.
  journalTakenBack(f.ctx, u.user, c.record);
  const std::string name = copyLengthPrefixed(c.record, user::kName);
  f.log.logWeedingTakenBack(name, u.user);
  std::string line = name + " #" + std::to_string(u.user) + " changed since the run of " +
                     f.run.header.dateText +
                     " was cut short while weeding the user: its weeding is taken back";
  if (stay > 0)
    line += "; " + std::to_string(stay) +
            " of its records changed since and stay as they are, as the run may have left them";
  f.ctx.diagnostics.report(line);
}

void reportLeft(Finishing& f, const CutUser& c) {
  const UserChange& u = *c.change;
  const std::string who = "#" + std::to_string(u.user) + " of the run of " + f.run.header.dateText;
  f.ctx.diagnostics.report(
      c.state == RecordState::kGone
          ? "user " + who + ": users.dat no longer holds its record whole: it is left as it is"
          : "user " + who +
                ": its record changed since the run was cut short while changing it, and still "
                "holds what the run sets: it is left as it is");
}

}  // namespace harrowix
