/*
 * Raises the user count for the weeded users an undo puts back. A raise is journalled with its
 * users and values before the count is written and noted once it is, so usersCounted can settle a
 * raise without its note by the count itself.
 */
#include "weeding/undo_count.h"

#include <memory>

#include "bbsfiles/system_config.h"

namespace harrowix {

std::set<int16_t> usersCounted(const JournalRun& run, int16_t countNow) {
  std::set<int16_t> counted;
  for (size_t i = 0; i < run.undoCounts.size(); ++i) {
    const UndoCount& c = run.undoCounts[i];
    const bool last = i + 1 == run.undoCounts.size();
    // With 50 to 53 journalled but not noted as written, a count of 50 leaves these users
    // uncounted. Equal before and after values prove nothing, so the users then stay counted.
    if (last && !c.written && c.count.before == countNow && c.count.before != c.count.after)
      continue;
    counted.insert(c.users.begin(), c.users.end());
  }
  return counted;
}

CountLowered runLoweredCount(const JournalRun& run, int16_t countNow) {
  if (!run.count) return CountLowered::kNo;
  const CountChange& c = *run.count;
  // For an unnoted change from 120 to 117, 117 gives kYes, 120 kNo and 118 kInDoubt.
  if (run.countWritten || countNow == c.after) return CountLowered::kYes;
  return countNow == c.before ? CountLowered::kNo : CountLowered::kInDoubt;
}

void raiseCountForUsers(Env& env, JournalFile& journal, const JournalRun& run, int16_t countNow,
                        const std::vector<int16_t>& users, UndoResult& result) {
  if (users.empty()) return;
  switch (runLoweredCount(run, countNow)) {
    case CountLowered::kNo:
      return;
    case CountLowered::kInDoubt:
      result.left.push_back({0, 0, LeftReason::kCountInDoubt});
      return;
    case CountLowered::kYes:
      break;
  }
  std::unique_ptr<File> file =
      raiseUserCount(env, static_cast<int64_t>(users.size()), [&](int16_t before, int16_t after) {
        journal.append(encodeUndoCount(run.header.serial, {{before, after}, users}));
        // On the disk before the raise, so a power failure cannot keep the
        // raise and lose the record that says whom it counts.
        journal.sync();
        result.countBefore = before;
        result.countAfter = after;
      });
  journal.append(encodeUndoCountWritten(run.header.serial));
  file->close();
  result.countRaised = true;
}

}  // namespace harrowix
