// Fuzz target: the input becomes a board, the programs run on it one after
// another in-process (each maybe cut after its k-th change, as a kill leaves
// a board), changes to the undo journal they wrote, and one program run last:
// the run (finishing a run cut short), the undo or the report. Afterwards the
// board must have changed only in bytes that program owns, it must have ended
// with its own message, each user an undo put back holds the journal's before
// bytes, and each user a run finished holds the journal's after bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/digest.h"
#include "base/file_names.h"
#include "bbsfiles/journal_frame.h"
#include "bbsfiles/journal_reader.h"
#include "bbsfiles/layouts.h"
#include "boardwriter/board_writer.h"
#include "change_limit_env.h"
#include "fuzz_support.h"
#include "journal_case.h"
#include "journal_mutation.h"
#include "report/report_run.h"
#include "support/doubles.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "undo/undo_run.h"
#include "weeding/run_recovery.h"

namespace {

using namespace harrowix;
using namespace harrowix::boardwriter;
using namespace harrowix::fuzzing;

// The first day of every board: users were last on days before it, the
// programs run days after it.
constexpr CalendarDate kFirstDay{2024, 1, 1};

CalendarDate daysAfter(int days) {
  return daysBefore(kFirstDay, -days);
}

BoardFiles makeBoard(const CaseBoard& c) {
  BoardFiles b;
  b.config = filled(config::kRecordSize, 1);
  RecordWriter settings(b.config, config::kRecordSize);
  for (size_t field : {config::kDataDirectory, config::kLogDirectory, config::kMailDirectory})
    settings.byte(field, 0);  // the board directory itself
  settings.byte(config::kPlainLogSwitch, c.plainLog);
  settings.number(config::kUserCount, static_cast<int16_t>(c.userCount));
  b.users = filled(user::kRecordSize * (c.users.size() + 2), 2);
  for (size_t u = 0; u < c.users.size(); ++u) {
    const CaseUser& cu = c.users[u];
    std::string name = cu.name.substr(0, user::kNameFieldSize - 1);
    putUser(b.users, static_cast<int16_t>(u + 2),
            {name, storedDate(daysBefore(kFirstDay, cu.daysAgo % 8000)), cu.guardFlags,
             cu.statusFlags});
  }
  b.mail = filled(mail::kRecordSize * c.mail.size(), 4);
  for (size_t m = 0; m < c.mail.size(); ++m)
    putMailHeader(b.mail, m, static_cast<int16_t>(c.mail[m].partyA),
                  static_cast<int16_t>(c.mail[m].partyB), c.mail[m].status);
  b.shortMessages = filled(shortmsg::kRecordSize * c.shortMessages.size(), 6);
  for (size_t s = 0; s < c.shortMessages.size(); ++s)
    putShortMessage(b.shortMessages, s, static_cast<int16_t>(c.shortMessages[s]));
  // An empty Harrowix.DAT: the board of a first run.
  b.lastRun = Bytes{};
  b.index = filled(userindex::kRecordSize * c.index.size(), 8);
  for (size_t e = 0; e < c.index.size(); ++e) {
    const size_t u = static_cast<size_t>(static_cast<int16_t>(c.index[e]) - 2);
    const std::optional<std::string> name =
        u < c.users.size() ? std::optional<std::string>(c.users[u].name) : std::nullopt;
    putIndexEntry(b.index, e, static_cast<int16_t>(c.index[e]), name);
  }
  return b;
}

const char* programName(uint8_t program) {
  switch (program % 3) {
    case kRunProgram:
      return "harrowix";
    case kUndoProgram:
      return "harrowix-undo";
    default:
      return "harrowix-report";
  }
}

struct Ran {
  int status = 0;
  std::string out, err;
};

Ran runStep(const std::string& dir, const CaseStep& step, Env& env) {
  using namespace harrowix::testkit;
  ScopedChdir inBoard(dir);
  FixedClock clock(daysAfter(step.daysLater));
  StringOutput output(false), errors(false);
  ScriptedKeys keys(step.keys);
  ProgramWorld world{env, clock, output, keys, &errors};
  Ran ran;
  switch (step.program % 3) {
    case kRunProgram:
      ran.status = runHarrowix(step.args, world);
      break;
    case kUndoProgram:
      ran.status = runUndo(step.args, world);
      break;
    default:
      ran.status = runReport(step.args, world);
  }
  ran.out = output.text();
  ran.err = errors.text();
#ifdef JOURNAL_FUZZER_SHOW_RUN
  // Built with this to see what a corpus entry does.
  std::fprintf(stderr, "---- %s (status %d)\n%s%s", programName(step.program), ran.status,
               ran.out.c_str(), ran.err.c_str());
#endif
  return ran;
}

// The program ended with its status and its own words: something on its
// outputs, and standard error, when it says anything, opens with the
// program's name (a usage text may follow its line).
void checkEnding(const Ran& ran, uint8_t program) {
  const int mostStatus = program % 3 == kReportProgram ? 1 : 3;
  check(ran.status >= 0 && ran.status <= mostStatus && ran.status != 2,
        "exit status is one the program gives");
  check(!ran.out.empty() || !ran.err.empty(), "the program says how it ended");
  const std::string prefix = std::string(programName(program)) + ": ";
  check(ran.err.empty() || ran.err.compare(0, prefix.size(), prefix) == 0,
        "standard error opens with the program's name");
  check(ran.err.empty() || ran.err.back() == '\n', "standard error ends its last line");
}

struct BoardNow {
  Bytes config, users, mail, shortMessages, index, journal;
};

BoardNow readBoard(const boardwriter::BoardPaths& paths, const std::string& journal) {
  return {readWhole(paths.config),        readWhole(paths.users), readWhole(paths.mail),
          readWhole(paths.shortMessages), readWhole(paths.index), readWhole(journal)};
}

bool parsed(const Bytes& bytes, Journal* journal) {
  uint16_t version = 0;
  return !bytes.empty() && parseJournal(bytes, journal, &version);
}

bool anyFlagByte(size_t field, uint8_t, uint8_t) {
  return field == user::kGuardFlags || field == user::kStatusFlags;
}

bool anyMailMark(size_t field, uint8_t was, uint8_t is) {
  return field == mail::kStatus && (was ^ is) == mail::kDeletedBit;
}

bool anyMessageOwner(size_t field, uint8_t, uint8_t) {
  return field == shortmsg::kTextLength || field == shortmsg::kUserNumber ||
         field == shortmsg::kUserNumber + 1;
}

// What a run changes, and with a run to finish or an undo, what they put
// back as well.
void checkOwned(const BoardNow& before, const BoardNow& after, bool putsBack) {
  checkOwnedChanges(before.users, after.users, user::kRecordSize, 2,
                    putsBack ? anyFlagByte : ownedUserByte, "users.dat changes only owned bits");
  checkOwnedChanges(before.mail, after.mail, mail::kRecordSize, 0,
                    putsBack ? anyMailMark : ownedMailByte,
                    "email.hdr changes only the deletion mark");
  checkOwnedChanges(before.shortMessages, after.shortMessages, shortmsg::kRecordSize, 0,
                    putsBack ? anyMessageOwner : ownedShortMessageByte,
                    "shortmsg.dat changes only emptied messages");
  check(before.config.size() == after.config.size(), "Vellomar.dat keeps its length");
  for (size_t i = 0; i < after.config.size(); ++i) {
    if (i != config::kUserCount && i != config::kUserCount + 1)
      check(after.config[i] == before.config[i], "Vellomar.dat changes only the user count");
  }
}

// Record `u` of users.dat, whole; empty when the file does not hold it.
Bytes userRecord(const Bytes& users, int16_t u) {
  const size_t at = static_cast<size_t>(u) * user::kRecordSize;
  if (u < 0 || at + user::kRecordSize > users.size()) return {};
  return Bytes(users.begin() + static_cast<long>(at),
               users.begin() + static_cast<long>(at + user::kRecordSize));
}

const JournalRun* runBySerial(const Journal& j, uint32_t serial) {
  for (const JournalRun& run : j.runs) {
    if (run.header.serial == serial) return &run;
  }
  return nullptr;
}

// Each user whose record 5 the undo wrote and whose record it changed holds
// the journal's before bytes.
void checkPutBack(const Journal& j0, const Journal& j1, const BoardNow& before,
                  const BoardNow& after) {
  for (const JournalRun& run : j1.runs) {
    const JournalRun* was = runBySerial(j0, run.header.serial);
    const size_t old = was ? was->undoBegun.size() : 0;
    for (size_t i = old; i < run.undoBegun.size(); ++i) {
      const int16_t u = run.undoBegun[i];
      const UserChange* change = const_cast<JournalRun&>(run).userChange(u);
      check(change != nullptr, "an undo puts back a user of the run");
      const Bytes now = userRecord(after.users, u);
      if (now == userRecord(before.users, u)) continue;
      check(!now.empty() && digest64(now.data(), now.size()) == change->digestBefore,
            "a user put back holds the journal's before bytes");
    }
  }
}

bool recordedLater(const Journal& j, uint32_t serial, int16_t u) {
  for (const JournalRun& run : j.runs) {
    if (run.header.serial > serial && const_cast<JournalRun&>(run).userChange(u)) return true;
  }
  return false;
}

// Each user of the run cut short that the finishing marked done (record 10)
// holds the journal's after bytes, unless the new run recorded it again.
void checkFinished(const Journal& j0, const Journal& j1, const BoardNow& after) {
  const JournalRun* cut = runToFinish(j0);
  if (!cut) return;
  const JournalRun* now = runBySerial(j1, cut->header.serial);
  if (!now) return;
  for (const UserChange& change : now->users) {
    const UserChange* was = const_cast<JournalRun*>(cut)->userChange(change.user);
    if (!change.done || (was && was->done) || recordedLater(j1, cut->header.serial, change.user))
      continue;
    const Bytes record = userRecord(after.users, change.user);
    check(!record.empty() && digest64(record.data(), record.size()) == change.digestAfter,
          "a user a run finished holds the journal's after bytes");
  }
}

bool hasArg(const CaseStep& step, const char* arg) {
  return std::find(step.args.begin(), step.args.end(), arg) != step.args.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harrowix::testkit;
  InputReader in(data, size);
  const JournalCase c = readCase(in);
  TempDir dir;
  writeBoard(dir.path(), {}, makeBoard(c.board));
  const boardwriter::BoardPaths paths = boardPaths(dir.path(), {});
  const std::string journalPath = dir / kUndoJournalName;

  for (const CaseStep& step : c.steps) {
    ChangeLimitEnv limited(step.cutAfter);
    checkEnding(runStep(dir.path(), step, limited), step.program);
  }
  if (!c.mutations.empty()) {
    Bytes journal = readWhole(journalPath);
    if (journal.empty()) journal = journalFileHeader();
    for (const CaseMutation& m : c.mutations)
      mutateJournal(journal, m);
    writeBytes(journalPath, journal);
  }

  const std::map<std::string, Bytes> treeBefore = readTree(dir.path());
  const BoardNow before = readBoard(paths, journalPath);
  Journal j0;
  const bool read0 = parsed(before.journal, &j0);
  const Ran ran = runStep(dir.path(), c.last, posixEnv());
  checkEnding(ran, c.last.program);
  const uint8_t program = c.last.program % 3;
  const bool onlyLooks =
      program == kReportProgram || (program == kUndoProgram && ran.status == 0 &&
                                    (hasArg(c.last, "--list") || hasArg(c.last, "--dry-run")));
  if (onlyLooks) {
    check(readTree(dir.path()) == treeBefore, "a program that only looks changes nothing");
    return 0;
  }
  const BoardNow after = readBoard(paths, journalPath);
  const bool putsBack = program == kUndoProgram || (read0 && runToFinish(j0));
  checkOwned(before, after, putsBack);
  if (program == kUndoProgram)
    check(entriesInOrder(before.index, after.index, userindex::kRecordSize),
          "an undo keeps every entry of the index");
  else
    checkIndex(before.index, after.index);
  Journal j1;
  const bool read1 = parsed(after.journal, &j1);
  if (read0 && (ran.status == 0 || ran.status == 3))
    check(read1 || after.journal.empty(), "the journal a program wrote reads again");
  if (!read0 || !read1) return 0;
  if (program == kUndoProgram)
    checkPutBack(j0, j1, before, after);
  else
    checkFinished(j0, j1, after);
  return 0;
}
