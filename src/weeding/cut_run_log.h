// The log a run cut short wrote to, for the run that finishes it: the cut
// run's own log, in its format, opened at its first entry. A weeded user's
// entry is written only where the log does not hold it yet: the cut may have
// come after it, or a power failure lost it while the journal kept the
// user's record 10.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bbsfiles/undo_journal.h"
#include "log/activity_log.h"
#include "weeding/run_context.h"

namespace harrowix {

class CutRunLog {
 public:
  CutRunLog(RunContext& ctx, const RunHeader& run) : ctx_(ctx), run_(run) {}
  // The WAXED entry, dated as the run, unless the log holds it.
  void logWeededUser(const std::string& name, int16_t user, int16_t inactivityDays);
  // The weeding of a user who called in since is taken back, dated today.
  void logWeedingTakenBack(const std::string& name, int16_t user);
  // A failed write makes the run end with status 1.
  void close();

 private:
  bool plain() const { return (run_.options & kOptionPlainLog) != 0; }
  ActivityLog& log();
  bool holds(const std::string& bytes);

  RunContext& ctx_;
  const RunHeader& run_;
  std::optional<ActivityLog> log_;
  std::optional<std::string> text_;  // the log as it was, read at the first question
};

}  // namespace harrowix
