/*
 * Builds each record of the undo journal from the run's context and appends it, returning without
 * effect when the context holds no journal. Records that must precede a change are appended and
 * then synced, while those that only note something finished are appended and left for a later
 * sync. Three fields of the context tie the calls together: journalRunStart sets runStarted,
 * journalAhead fills journalledAhead, and journalUserStart consumes that map and sets usersBegun.
 * The rest derives what goes into a record, or turns a header back into a command line.
 */
#include "weeding/run_journal.h"

#include "base/coding.h"
#include "base/digest.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

uint8_t optionBits(const RunOptions& o) {
  uint8_t bits = 0;
  if (o.verbose) bits |= kOptionVerbose;
  if (o.ask) bits |= kOptionAsk;
  if (o.override) bits |= kOptionOverride;
  if (o.plainLog) bits |= kOptionPlainLog;
  if (o.logGiven) bits |= kOptionLogGiven;
  if (o.guardDaysGiven) bits |= kOptionGuardDaysGiven;
  return bits;
}

}  // namespace

void journalRunStart(RunContext& ctx, const std::vector<uint8_t>& lastRunContents,
                     bool lastRunTooLong) {
  if (!ctx.journal) return;
  const Journal& journal = ctx.journal->open(true, &ctx.diagnostics);
  RunHeader header;
  // Serials run on from the journal as open() returns it, so the open has to come first: after a
  // last serial of 4 this run gets 5.
  header.serial = journal.lastSerial() + 1;
  header.dayNumber = ctx.today;
  header.threshold = ctx.options.weedThreshold;
  // The two run flags share one byte with the option bits, so an option added later needs a bit
  // that neither of them uses.
  header.options =
      optionBits(ctx.options) | (lastRunTooLong ? kLastRunNotKept : 0) | kRunMarksItsEnd;
  header.guardDays = ctx.options.guardDays;
  header.dateText = ctx.todayText;
  // The log is open by now, so its name resolves to the file the run writes.
  header.logPath = resolvePath(ctx.env, ctx.paths.activityLog);
  header.lastRunContents = lastRunContents;
  ctx.journal->appendAll({encodeRunHeader(header), encodeRunInOrder()});
  ctx.journal->sync();
  // Set only after the sync, so a stop inside the append or the sync leaves it false and no end
  // record is written for a header that may not be there.
  ctx.runStarted = true;
}

UserChange userChangeOf(int16_t user, RecordView before, RecordView after,
                        const std::vector<FoundRecord>& mail,
                        const std::vector<FoundRecord>& messages) {
  UserChange change;
  change.user = user;
  if (before.size() == after.size()) {
    // The two differ in a flag byte: their first words are digested once.
    digest64Pair(before.data(), after.data(), before.size(), &change.digestBefore,
                 &change.digestAfter);
  } else {
    // digest64Pair takes a single length for both records, so records of different sizes are
    // digested one by one.
    change.digestBefore = userRecordDigest(before);
    change.digestAfter = userRecordDigest(after);
  }
  // Only bits that go from 0 to 1 are kept: 0x01 before and 0x05 after gives 0x04, and a bit that
  // was cleared leaves no trace here. Both records must reach past the two flag bytes.
  change.guardBitsSet = static_cast<uint8_t>(after[user::kGuardFlags] & ~before[user::kGuardFlags]);
  change.statusBitsSet =
      static_cast<uint8_t>(after[user::kStatusFlags] & ~before[user::kStatusFlags]);
  addFoundRecords(change, mail, messages);
  return change;
}

void addFoundRecords(UserChange& change, const std::vector<FoundRecord>& mail,
                     const std::vector<FoundRecord>& messages) {
  // Adds behind what the change already lists and does not look for duplicates, so passing the
  // same record twice lists it twice.
  change.mail.reserve(change.mail.size() + mail.size());
  for (const FoundRecord& r : mail)
    change.mail.push_back({r.index, (r.status & mail::kDeletedBit) != 0});
  change.messages.reserve(change.messages.size() + messages.size());
  for (const FoundRecord& r : messages)
    change.messages.push_back({r.index, r.textLength, r.userNumber});
}

void journalAhead(RunContext& ctx, const std::vector<UserChange>& changes) {
  if (!ctx.journal || changes.empty()) return;
  std::vector<std::vector<uint8_t>> records;
  records.reserve(changes.size());
  for (const UserChange& change : changes) {
    records.push_back(encodeUserChange(change));
    // The encoded bytes are kept so that journalUserStart can compare them with what it would
    // write.
    ctx.journalledAhead[change.user] = records.back();
  }
  ctx.journal->appendAll(records);
  ctx.journal->sync();
}

void journalUserStart(RunContext& ctx, const UserChange* change, int16_t user) {
  if (!ctx.journal) return;
  std::vector<std::vector<uint8_t>> records;
  if (change) {
    std::vector<uint8_t> record = encodeUserChange(*change);
    const auto ahead = ctx.journalledAhead.find(user);
    // One more mail header found since the look ahead makes the bytes differ, and the change is
    // then written again.
    const bool journalled = ahead != ctx.journalledAhead.end() && ahead->second == record;
    if (ahead != ctx.journalledAhead.end()) ctx.journalledAhead.erase(ahead);
    if (!journalled) records.push_back(std::move(record));
  }
  // The first user is flushed even when its change was journalled ahead and only the begun record
  // is new. A later user in that position is not.
  const bool flush = !records.empty() || !ctx.usersBegun;
  records.push_back(encodeUserBegun(user));
  ctx.journal->appendAll(records);
  if (flush) ctx.journal->sync();
  // A user begun before this run's header is written, as in finishing an earlier run, must not
  // count as this run's own.
  if (ctx.runStarted) ctx.usersBegun = true;
}

void journalUserDone(RunContext& ctx, int16_t user) {
  if (ctx.journal) ctx.journal->append(encodeUserDone(user));
}

void journalUserAgain(RunContext& ctx, const UserChange& change) {
  if (!ctx.journal) return;
  ctx.journal->append(encodeUserChange(change));
  ctx.journal->sync();
}

void journalTakenBack(RunContext& ctx, int16_t user, RecordView record) {
  if (!ctx.journal) return;
  UserChange nothing;
  nothing.user = user;
  nothing.digestBefore = nothing.digestAfter = userRecordDigest(record);
  ctx.journal->appendAll({encodeUserChange(nothing), encodeUserDone(user)});
}

void journalIndexDrops(RunContext& ctx, const IndexDrops& drops) {
  if (!ctx.journal) return;
  ctx.journal->append(encodeIndexDrops(drops));
  ctx.journal->sync();
}

void journalUserCount(RunContext& ctx, int16_t before, int16_t after) {
  if (!ctx.journal) return;
  ctx.journal->append(encodeUserCount({before, after}));
  ctx.journal->sync();
}

void journalCountWritten(RunContext& ctx) {
  if (ctx.journal) ctx.journal->append(encodeCountWritten());
}

void journalRunEnded(RunContext& ctx) {
  if (ctx.journal) ctx.journal->append(encodeRunEnded());
}

uint64_t userRecordDigest(RecordView record) {
  return digest64(record.data(), record.size());
}

std::string runCommandText(const RunHeader& h) {
  std::string text = "harrowix " + std::to_string(h.threshold);
  if (h.options & kOptionVerbose) text += " /V";
  if (h.options & kOptionAsk) text += " /A";
  if (h.options & kOptionLogGiven) {
    // Only the file name is shown: a path ending in "logs/weed.log" gives " /L=weed.log".
    const size_t slash = h.logPath.rfind('/');
    text += " /L=" + (slash == std::string::npos ? h.logPath : h.logPath.substr(slash + 1));
  }
  if (h.options & kOptionOverride) text += " /Y";
  if (h.options & kOptionGuardDaysGiven) text += " /D" + std::to_string(h.guardDays);
  return text;
}

}  // namespace harrowix
