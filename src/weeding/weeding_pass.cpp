#include "weeding/weeding_pass.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "bbsfiles/changed_bytes.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"
#include "console/interrupts.h"
#include "weeding/decision.h"
#include "weeding/finish_user.h"
#include "weeding/look_ahead.h"
#include "weeding/run_journal.h"
#include "weeding/run_prerequisites.h"
#include "weeding/user_facts.h"

namespace harrowix {

namespace {

// Ends the walk over the user file early, with the stop the run ends with
// once its completion has run.
struct PassEnd {
  FatalStop stop;
};

// An answer to a question of the pass; a signal or the end of the input
// ends the pass with nothing of the candidate changed. The question is
// `question` without its colours, for standard error.
Answer answerOf(RunContext& ctx, const std::string& question) {
  const Answer answer = readAnswer(ctx.keys, ctx.console, {&ctx.diagnostics, question});
  if (answer == Answer::kInterrupted)
    throw PassEnd{FatalStop({StopFile::kNone, StopOp::kInterrupted})};
  if (answer == Answer::kEndOfInput) throw PassEnd{FatalStop({StopFile::kNone, StopOp::kNoAnswer})};
  return answer;
}

// What the operator said about a candidate.
struct Answers {
  WeedAnswer weed = WeedAnswer::kYes;
  bool protect = false;  // Y at the protection question
};

// Asks whether to weed a candidate and, on N, whether to protect the user.
Answers askBeforeWeeding(RunContext& ctx, const UserFacts& user, int16_t number) {
  Console& console = ctx.console;
  if (ctx.options.verbose) console.write("ASKING...\n\r");
  console.setColour(colour::kLightRed);
  console.write("\n\rWeed ");
  console.writeName(user.name);
  const std::string weedTail =
      " #" + std::to_string(number) + "? (" + std::to_string(user.inactivityDays) + " days) [Y/n] ";
  console.write(weedTail);
  Answers answers;
  if (answerOf(ctx, "Weed " + user.name + weedTail) == Answer::kNo) {
    answers.weed = WeedAnswer::kNo;
    console.setColour(colour::kLightBlue);
    console.write("\n\rSet ");
    console.writeName(user.name);
    const char protectTail[] = "'s protection from deletion flag? [y/N] ";
    console.write(protectTail);
    answers.protect = answerOf(ctx, "Set " + user.name + protectTail) == Answer::kYes;
    console.writeStdout("\n");
  }
  console.writeStdout("\n");
  console.setColour(colour::kLightCyan);
  return answers;
}

// Decides a candidate after the questions from its record as the file holds
// it then: while a question waits, the BBS may change the record. Only a
// user who is still an unprotected, undeleted candidate is weeded or
// protected, with the bit set on the record read now (into `record`);
// anyone else is left as the file has it, with the outcome that record
// gives. False when the file no longer holds the record whole: the user is
// left alone.
bool decideAfterAnswers(RunContext& ctx, RecordFile& users, const Answers& answers,
                        std::vector<uint8_t>& record, int64_t position, int16_t number,
                        UserFacts& user, Outcome& outcome) {
  // The records the walk read ahead before the wait are read again too.
  users.dropReadAhead();
  if (!readRecordAt(users, position, record)) return false;
  user = readUserFacts(record, ctx.today);
  outcome = decideUser(user, ctx.options, answers.weed);
  if (outcome == Outcome::kSpared && answers.protect) {
    checkBeforeFirstChange(ctx);
    std::vector<uint8_t> protectedRecord = record;
    protectedRecord[user::kGuardFlags] |= user::kProtectedBit;
    const UserChange change = userChangeOf(number, record, protectedRecord);
    journalUserStart(ctx, &change, number);
    record = std::move(protectedRecord);
    user.isProtected = true;
    rewriteChangedBytes(users, record, position);
    journalUserDone(ctx, number);
    outcome = decideUser(user, ctx.options, answers.weed);
  }
  return true;
}

// The console line that ends a user's report: "OK!", "WAXED!", "Protected!",
// "Already Weeded!" or "SAVED!", after the "NAME #N... " prefix where the
// verbose line has not already named the user.
void showOutcome(Console& console, const RunOptions& options, Outcome outcome,
                 const std::string& name, int16_t number) {
  const auto prefix = [&] {
    console.setColour(colour::kCyan);
    console.writeName(name);
    console.write(" #" + std::to_string(number) + "... ");
  };
  const auto prefixUnlessVerbose = [&] {
    if (options.verbose)
      console.setColour(colour::kCyan);
    else
      prefix();
  };
  switch (outcome) {
    case Outcome::kNotCandidate:
      if (options.verbose) console.write("OK!\n\r");
      return;
    case Outcome::kAsk:
      return;  // decided again after the answer
    case Outcome::kWeed:
      prefixUnlessVerbose();
      console.setColour(colour::kBlinkingLightCyan);
      console.write("WAXED!\n\r");
      return;
    case Outcome::kProtected:
      prefixUnlessVerbose();
      console.setColour(colour::kLightCyan);
      console.write("Protected!\n\r");
      return;
    case Outcome::kAlreadyWeeded:
      if (!options.verbose) return;
      if (options.ask)
        prefix();
      else
        console.setColour(colour::kCyan);
      console.setColour(colour::kLightCyan);
      console.write("Already Weeded!\n\r");
      return;
    case Outcome::kSpared:
      prefix();
      console.setColour(colour::kLightCyan);
      console.write("SAVED!\n\r");
      return;
  }
}

// The change's entries of one file kept for the records stored there, and
// those of `pending`, found again, added.
void coverFoundAgain(UserChange& change, bool mail, const std::set<uint32_t>& stored,
                     const std::vector<FoundRecord>& pending) {
  const auto notStored = [&](const auto& entry) { return stored.count(entry.record) == 0; };
  if (mail) {
    change.mail.erase(std::remove_if(change.mail.begin(), change.mail.end(), notStored),
                      change.mail.end());
    addFoundRecords(change, pending, {});
  } else {
    change.messages.erase(std::remove_if(change.messages.begin(), change.messages.end(), notStored),
                          change.messages.end());
    addFoundRecords(change, {}, pending);
  }
}

// Stores the user's records of one file, each decided from its bytes read
// just before its write. Where the file no longer holds one as found (the
// BBS changed it, or renamed a new file over the old), the user's records
// are found again, the change journalled again to cover them, and the rest
// stored; a round repeats only when the BBS changed a record again since.
void storeChecked(RunContext& ctx, MailCleanup& cleanup, UserChange& change, bool mail,
                  std::vector<FoundRecord> pending) {
  std::set<uint32_t> stored;
  for (;;) {
    const StoreResult result =
        mail ? cleanup.storeUserMail(pending) : cleanup.storeUserShortMessages(pending);
    if (result.replaced) stored.clear();
    for (size_t i = 0; i < result.stored; ++i)
      stored.insert(pending[i].index);
    if (result.complete) return;
    const std::vector<FoundRecord> again =
        mail ? cleanup.findUserMail(change.user) : cleanup.findUserShortMessages(change.user);
    pending.clear();
    for (const FoundRecord& r : again) {
      if (!stored.count(r.index)) pending.push_back(r);
    }
    coverFoundAgain(change, mail, stored, pending);
    journalUserAgain(ctx, change);
  }
}

// What weedUser leaves for the user record's write: the record as the
// change was decided from it, weeded, and the change journalled.
struct Weeding {
  std::vector<uint8_t> weeded;
  UserChange change;
};

// Marks the user's mail and empties the user's short messages, with the
// journal's record of all of it written first.
Weeding weedUser(RunContext& ctx, MailCleanup& cleanup, RecordView record, int16_t number) {
  checkBeforeFirstChange(ctx);
  Weeding w{weededRecord(record), {}};
  const std::vector<FoundRecord> mail = cleanup.findUserMail(number);
  std::vector<FoundRecord> messages;
  try {
    messages = cleanup.findUserShortMessages(number);
  } catch (const FatalStop&) {
    // The run stops where it always has: after the user's mail, before the
    // record. The journal covers the mail it marks.
    w.change = userChangeOf(number, record, w.weeded, mail);
    journalUserStart(ctx, &w.change, number);
    storeChecked(ctx, cleanup, w.change, true, mail);
    throw;
  }
  w.change = userChangeOf(number, record, w.weeded, mail, messages);
  journalUserStart(ctx, &w.change, number);
  storeChecked(ctx, cleanup, w.change, true, mail);
  storeChecked(ctx, cleanup, w.change, false, messages);
  return w;
}

}  // namespace

RecordFile openUserFile(Env& env, const std::string& path) {
  const std::string resolved = resolvePath(env, path);
  std::unique_ptr<File> file = env.open(resolved, OpenMode::kReadWrite);
  if (!file) stopOpening(env, StopFile::kUsers, resolved, env.lastError());
  if (!file->lockExclusive())
    fatalStop({StopFile::kUsers, StopOp::kLock}, resolved, file->lastError());
  FileStatus status;
  if (!file->status(&status))
    fatalStop({StopFile::kUsers, StopOp::kOpen}, resolved, file->lastError());
  if (status.size / static_cast<int64_t>(user::kRecordSize) > user::kMostRecords)
    fatalStop({StopFile::kUsers, StopOp::kTooLarge}, resolved);
  return RecordFile(std::move(file), user::kRecordSize, StopFile::kUsers);
}

void refuseWhileLocked(Env& env, const std::string& path) {
  const std::string resolved = resolvePath(env, path);
  std::unique_ptr<File> file = env.open(resolved, OpenMode::kRead);
  if (!file) fatalStop({StopFile::kUsers, StopOp::kOpen}, resolved, env.lastError());
  if (!file->tryLockShared() && file->lastError() == EWOULDBLOCK)
    fatalStop({StopFile::kUsers, StopOp::kLock}, resolved, EWOULDBLOCK);
}

bool readUserRecord(RecordFile& users, int16_t number, std::vector<uint8_t>* record) {
  return readRecordAt(users, static_cast<int64_t>(number) * user::kRecordSize, *record);
}

void saveUserRecord(RecordFile& users, int16_t number, const std::vector<uint8_t>& record) {
  rewriteRecord(users, record, static_cast<int64_t>(number) * user::kRecordSize);
}

std::vector<uint8_t> weededRecord(RecordView record) {
  std::vector<uint8_t> weeded = record.copy();
  weeded[user::kStatusFlags] |= user::kDeletedBit;
  return weeded;
}

namespace {

// What the pass carries from user to user.
struct Pass {
  RunContext& ctx;
  RecordFile& users;
  MailCleanup& cleanup;
  ActivityLog& log;
  PassResult& result;
};

// Before each user: a signal is acted on between users, never in the
// middle of one, and a file that grew past the numbers 16 bits can name
// ends the pass.
int16_t nextUser(const Pass& p, int64_t& recordIndex) {
  if (interruptRequested()) throw PassEnd{FatalStop({StopFile::kNone, StopOp::kInterrupted})};
  if (recordIndex >= user::kMostRecords)
    throw PassEnd{FatalStop({StopFile::kUsers, StopOp::kTooLarge}, p.users.file().path())};
  return static_cast<int16_t>(recordIndex++);
}

// A user who called in (or was protected or deleted) while the pass weeded
// him: what the pass changed of his mail and short messages goes back, as
// the finishing run takes back such a user of a run cut short, and the
// journal's last record of him changes nothing.
void takeBackInPass(Pass& p, const UserChange& change, const std::vector<uint8_t>& now) {
  RunContext& ctx = p.ctx;
  CutMailFiles files(ctx);
  const std::set<int16_t> staysMarked(p.result.weeded.begin(), p.result.weeded.end());
  const size_t stay = putBackRecords(files, change, staysMarked);
  files.close();
  journalTakenBack(ctx, change.user, now);
  const std::string name = copyLengthPrefixed(now, user::kName);
  p.log.logWeedingTakenBack(name, change.user, ctx.todayText, ctx.todayText);
  std::string line = name + " #" + std::to_string(change.user) +
                     " changed while the run weeded the user: its weeding is taken back";
  if (stay > 0)
    line += "; " + std::to_string(stay) + " of its records changed since and stay as they are";
  ctx.diagnostics.report(line);
}

// Writes the weeded user's record, decided from the record read again
// right before the write: the one the change was decided from is written
// weeded; another that still makes a candidate is weeded as it is now, its
// change journalled again first (so the journal's after image is the
// record written); any other has the user's weeding taken back. False when
// the user is not weeded.
bool writeWeededRecord(Pass& p, Weeding& w, int64_t position, int16_t number) {
  std::vector<uint8_t> now;
  const bool whole = readRecordAt(p.users, position, now);
  const bool unchanged =
      whole && (now[user::kStatusFlags] & user::kDeletedBit) == 0 && weededRecord(now) == w.weeded;
  if (!unchanged) {
    const bool candidate = whole && decideUser(readUserFacts(now, p.ctx.today), p.ctx.options,
                                               WeedAnswer::kYes) == Outcome::kWeed;
    if (!candidate) {
      takeBackInPass(p, w.change, now);
      return false;
    }
    w.weeded = weededRecord(now);
    const UserChange record = userChangeOf(number, now, w.weeded);
    w.change.digestBefore = record.digestBefore;
    w.change.digestAfter = record.digestAfter;
    journalUserAgain(p.ctx, w.change);
  }
  rewriteChangedBytes(p.users, w.weeded, position);
  return true;
}

// One user, from the facts of its record: shown, decided, asked, weeded.
// `record` is the record as the file holds it, at `position`, where it lies
// (only a user the pass weeds or protects has it copied, to change it); a
// user the look ahead found no candidate needs none and is given an empty
// view.
void passUser(Pass& p, UserFacts& user, RecordView record, int64_t position, int16_t number) {
  RunContext& ctx = p.ctx;
  Console& console = ctx.console;
  console.setColour(colour::kCyan);
  if (ctx.options.verbose) {
    console.writeName(user.name);
    console.write(" #" + std::to_string(number) + " (" + std::to_string(user.inactivityDays) +
                  " days)... ");
  }
  console.setColour(colour::kLightCyan);
  Outcome outcome = decideUser(user, ctx.options);
  std::vector<uint8_t> readAgain;
  if (outcome == Outcome::kAsk) {
    const Answers answers = askBeforeWeeding(ctx, user, number);
    if (!decideAfterAnswers(ctx, p.users, answers, readAgain, position, number, user, outcome))
      return;
    record = RecordView(readAgain);  // the walk's block was dropped at the wait
  }
  Weeding weeding;
  if (outcome == Outcome::kWeed) weeding = weedUser(ctx, p.cleanup, record, number);
  showOutcome(console, ctx.options, outcome, user.name, number);
  if (outcome != Outcome::kWeed) return;
  p.log.logWeededUser(user.name, number, ctx.todayText, user.inactivityDays);
  if (!writeWeededRecord(p, weeding, position, number)) return;
  p.result.weeded.push_back(number);
  journalUserDone(ctx, number);
  ++ctx.usersWeeded;
}

// The pass over the user file as it is walked; records 0 and 1 are not
// users, and a file too short simply has nothing to walk.
void passByWalk(Pass& p) {
  (void)p.users.file().seek(static_cast<int64_t>(user::kFirstExamined) * user::kRecordSize);
  int64_t recordIndex = user::kFirstExamined;
  scanRecords(p.users, [&](RecordView record, int64_t position, int64_t) {
    const int16_t number = nextUser(p, recordIndex);
    UserFacts user = readUserFacts(record, p.ctx.today);
    passUser(p, user, record, position, number);
  });
}

// The pass by the look ahead's facts, which read the whole file: only a
// candidate's record is read again, and the candidate decided again from
// it as the file holds it now. A record no longer whole ends the pass, as
// the end of the file ends a walk.
void passByLook(Pass& p, Look& look) {
  int64_t recordIndex = user::kFirstExamined;
  std::vector<uint8_t> record;
  for (UserFacts& looked : look.users) {
    const int16_t number = nextUser(p, recordIndex);
    const int64_t position = static_cast<int64_t>(number) * user::kRecordSize;
    if (decideUser(looked, p.ctx.options) != Outcome::kWeed) {
      passUser(p, looked, RecordView(nullptr, 0), position, number);
      continue;
    }
    if (!readUserRecord(p.users, number, &record)) return;
    UserFacts user = readUserFacts(record, p.ctx.today);
    passUser(p, user, record, position, number);
  }
}

}  // namespace

PassResult runWeedingPass(RunContext& ctx, RecordFile& users, ActivityLog& log) {
  PassResult result;
  MailCleanup cleanup(ctx.env, ctx.paths.mailHeaderFile, ctx.paths.shortMessageFile);
  Look look = lookAhead(ctx, users, cleanup);
  Pass pass{ctx, users, cleanup, log, result};
  try {
    if (look.complete)
      passByLook(pass, look);
    else
      passByWalk(pass);
  } catch (const PassEnd& end) {
    result.endedBy = end.stop;
  }
  // users.dat reaches the disk before the mail files, which are flushed as
  // the cleanup closes them: a user's record as the run left it is what
  // shows, after a power failure, that the run got to the user.
  if (!result.weeded.empty()) (void)users.file().sync();
  return result;
}

}  // namespace harrowix
