/*
 * Completes the log of an interrupted run: an entry is built as bytes, looked up in a copy of the
 * log read once, and appended if absent. Both kinds of entry go through log(), which opens the
 * file on first use.
 */
#include "weeding/cut_run_log.h"

#include "bbsfiles/file_util.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// A log longer than this is not searched: the entry is written again.
constexpr uint64_t kMostLogSearched = 64u << 20;

}  // namespace

ActivityLog& CutRunLog::log() {
  if (!log_) {
    log_.emplace(
        ActivityLog::openUnlessMissing(ctx_.env, run_.logPath, plain(), &ctx_.diagnostics));
    if (log_->missing())
      ctx_.diagnostics.report(run_.logPath + ": the log's directory is missing: the entries of " +
                              "the run of " + run_.dateText + " are not written");
  }
  return *log_;
}

bool CutRunLog::holds(const std::string& bytes) {
  if (!text_) {
    const WholeFile whole =
        readWholeFile(ctx_.env, resolvePath(ctx_.env, run_.logPath), kMostLogSearched);
    // A log that cannot be read counts as empty, so an entry may appear twice but is not left out.
    text_ = whole.failed == ReadStep::kNone ? std::string(whole.bytes.begin(), whole.bytes.end())
                                            : std::string();
  }
  return text_->find(bytes) != std::string::npos;
}

void CutRunLog::logWeededUser(const std::string& name, int16_t user, int16_t inactivityDays) {
  // The format and date must match those of the write below, or the search misses an entry already
  // there.
  const std::string entry =
      ActivityLog::weededUserBytes(plain(), name, user, run_.dateText, inactivityDays);
  if (!holds(entry)) log().logWeededUser(name, user, run_.dateText, inactivityDays);
}

void CutRunLog::logWeedingTakenBack(const std::string& name, int16_t user) {
  log().logWeedingTakenBack(name, user, ctx_.todayText, run_.dateText);
}

void CutRunLog::close() {
  if (!log_) return;
  log_->close();
  if (log_->writeFailed()) ctx_.writeFailed = true;
}

}  // namespace harrowix
