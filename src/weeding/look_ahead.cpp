#include "weeding/look_ahead.h"

#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_set.h"
#include "weeding/decision.h"
#include "weeding/run_journal.h"
#include "weeding/run_prerequisites.h"
#include "weeding/user_facts.h"
#include "weeding/weeding_pass.h"

namespace harrowix {

namespace {

// The users of the file the pass would weed, with the changes of their
// records, until the file ends, names more users than 16 bits can, or a
// read fails; `look` gets every user's facts and whether the file ended.
std::vector<UserChange> findWeeding(RunContext& ctx, RecordFile& users, Look& look) {
  std::vector<UserChange> changes;
  int64_t number = user::kFirstExamined;
  try {
    (void)users.file().seek(number * static_cast<int64_t>(user::kRecordSize));
    scanRecords(users, [&](RecordView record, int64_t, int64_t) {
      if (number >= user::kMostRecords) throw FatalStop({StopFile::kUsers, StopOp::kTooLarge});
      const auto user = static_cast<int16_t>(number++);
      UserFacts facts = readUserFacts(record, ctx.today);
      const Outcome outcome = decideUser(facts, ctx.options);
      if (outcome == Outcome::kWeed)
        changes.push_back(userChangeOf(user, record, weededRecord(record)));
      facts.lastOnDate.clear();
      if (!ctx.options.verbose && outcome == Outcome::kNotCandidate) facts.name.clear();
      look.users.push_back(std::move(facts));
    });
    look.complete = true;
  } catch (const FatalStop&) {
    // The pass meets the same failure, or the same end, at this user.
  }
  users.dropReadAhead();
  return changes;
}

// Each user's mail headers and short messages, as the pass will find them
// after the stores of the users before; the cleanup keeps the records of
// these users only. A failed open or read ends the look at that user.
void findMail(MailCleanup& cleanup, std::vector<UserChange>& changes) {
  UserSet candidates;
  for (const UserChange& change : changes)
    candidates.add(change.user);
  cleanup.keepOnly(candidates);
  StoreForecast forecast;
  cleanup.lookWithoutStores(true);
  size_t found = 0;
  try {
    for (; found < changes.size(); ++found) {
      UserChange& change = changes[found];
      std::vector<FoundRecord> mail = cleanup.findUserMail(change.user);
      forecast.mailAsStored(mail);
      const std::vector<FoundRecord> messages = cleanup.findUserShortMessages(change.user);
      addFoundRecords(change, mail, messages);
    }
  } catch (const FatalStop&) {
    // The pass meets the same failure at this user.
  }
  cleanup.lookWithoutStores(false);
  changes.resize(found);
}

}  // namespace

Look lookAhead(RunContext& ctx, RecordFile& users, MailCleanup& cleanup) {
  Look look;
  if (!ctx.journal || ctx.options.ask) return look;
  std::vector<UserChange> changes = findWeeding(ctx, users, look);
  // The cap counts the users the pass decides to weed, of the users it
  // examines; a look cut short by a failed read counts those before it, as
  // the pass stops there too.
  checkWeedCap(ctx, changes.size(), look.users.size());
  // What the pass will need is checked before the pass shows anything and
  // before the journal holds its users: whenever the look found a user to
  // weed, also when a find of the mail fails and shortens the list below.
  if (!changes.empty()) checkBeforeFirstChange(ctx);
  findMail(cleanup, changes);
  journalAhead(ctx, changes);
  return look;
}

}  // namespace harrowix
