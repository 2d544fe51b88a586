/*
 * Composes the entries of the activity log and appends them to its file. Each log method hands its
 * values to a builder, which returns the whole entry with bare "\n" line ends; append() then turns
 * these into DOS line ends and writes the entry in one call. Failures of a write or of the close
 * meet in noteFailure(), which remembers them and reports the first. A log without a file takes
 * the same calls and does nothing, so callers need not test for it.
 */
#include "log/activity_log.h"

#include <cerrno>

#include "base/fatal_stop.h"
#include "base/stop_catalogue.h"
#include "base/version.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// The bytes an entry adds to the file: every "\n" becomes "\r\n".
std::string dosLineEnds(const std::string& entry) {
  // The 4 spare bytes hold the "\r" of up to four line ends without a second allocation; a longer
  // entry just grows. An entry must not bring its own "\r\n", which would come out as "\r\r\n".
  std::string out;
  out.reserve(entry.size() + 4);
  for (char c : entry) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// In plain form, user 12 "Ann" away for 45 days gives "  >> Ann #12 was WAXED by Harrowix v.", the
// version, " on ", the date and "!  (45 days)".
std::string weededUserEntry(bool plain, const std::string& name, int16_t userNumber,
                            const std::string& dateText, int16_t inactivityDays) {
  // A hex escape in a C++ literal takes in every hex digit that follows it. Text that starts with
  // 0-9 or A-F right after a colour code would change the code, so such a literal must be split
  // there.
  std::string entry = plain ? "  >> " : "  \x03\x07>> \x03\x04";
  entry += name;
  entry += " #";
  entry += std::to_string(userNumber);
  entry +=
      plain ? " was WAXED by Harrowix v." : "\x03\x03 was \x03\x08WAXED\x03\x03 by Harrowix v.";
  entry += kVersionText;
  entry += " on ";
  entry += dateText;
  entry += "!  (";
  entry += std::to_string(inactivityDays);
  entry += " days)";
  // Selector 1 comes before the line end, as in the other coloured entries, so that the entry's
  // own last colour does not stay in force after it.
  entry += plain ? "\n" : "\x03\x01\n";
  return entry;
}

std::string noUsersEntry(bool plain, const std::string& dateText) {
  std::string entry = plain ? "  >> Harrowix v." : "  \x03\x07>> \x03\x03Harrowix v.";
  entry += kVersionText;
  entry += " Ran on ";
  entry += dateText;
  entry += plain ? "!  No users WEEDED!\n" : "!  \x03\x04No users WEEDED!\x03\x01\n";
  return entry;
}

std::string restoredUserEntry(bool plain, const std::string& name, int16_t userNumber,
                              bool wasWeeded, const std::string& dateText,
                              const std::string& runDateText) {
  // The word is added as a piece of its own, so both outcomes share one sentence and one set of
  // colour codes.
  const char* what = wasWeeded ? "RESTORED" : "UNPROTECTED";
  std::string entry = plain ? "  >> " : "  \x03\x07>> \x03\x04";
  entry += name;
  entry += " #";
  entry += std::to_string(userNumber);
  entry += plain ? " was " : "\x03\x03 was \x03\x08";
  entry += what;
  entry += plain ? " by Harrowix v." : "\x03\x03 by Harrowix v.";
  entry += kVersionText;
  entry += " on ";
  entry += dateText;
  entry += "!  (run of ";
  entry += runDateText;
  entry += plain ? " undone)\n" : " undone)\x03\x01\n";
  return entry;
}

std::string weedingTakenBackEntry(bool plain, const std::string& name, int16_t userNumber,
                                  const std::string& dateText, const std::string& runDateText) {
  std::string entry =
      plain ? "  >> The weeding of " : "  \x03\x07>> \x03\x03The weeding of \x03\x04";
  entry += name;
  entry += " #";
  entry += std::to_string(userNumber);
  entry += plain ? " was TAKEN BACK by Harrowix v."
                 : "\x03\x03 was \x03\x08TAKEN BACK\x03\x03 by Harrowix v.";
  entry += kVersionText;
  entry += " on ";
  entry += dateText;
  entry += "!  (run of ";
  entry += runDateText;
  entry += plain ? " cut short)\n" : " cut short)\x03\x01\n";
  return entry;
}

// With 3 users restored and 1 left the counts read "3 user(s) RESTORED!  1 user(s) LEFT!"; with
// none left the second part is omitted. In the coloured form selector 4 is set before the counts
// and covers both.
std::string runUndoneEntry(bool plain, const std::string& dateText, const std::string& runDateText,
                           size_t restored, size_t left) {
  std::string entry = plain ? "  >> Harrowix v." : "  \x03\x07>> \x03\x03Harrowix v.";
  entry += kVersionText;
  entry += " Undid the run of ";
  entry += runDateText;
  entry += " on ";
  entry += dateText;
  entry += plain ? "!  " : "!  \x03\x04";
  entry += std::to_string(restored) + " user(s) RESTORED!";
  if (left > 0) entry += "  " + std::to_string(left) + " user(s) LEFT!";
  entry += plain ? "\n" : "\x03\x01\n";
  return entry;
}

// Has no colour codes and so takes no `plain`: both kinds of log get the same bytes. The line ends
// around the text set it off with an empty line after it.
std::string dateProblemEntry(const std::string& dateText) {
  return "\nPossible Problem with System Date - " + dateText + "\n\n";
}

}  // namespace

ActivityLog ActivityLog::open(Env& env, const std::string& path, bool plain,
                              Diagnostics* diagnostics) {
  // Every failure but ENOENT has already stopped inside openUnlessMissing(), so a missing log here
  // can only mean ENOENT, which is why that error is passed as a constant.
  ActivityLog log = openUnlessMissing(env, path, plain, diagnostics);
  if (log.missing()) stopOpening(env, StopFile::kLog, resolvePath(env, path), ENOENT);
  return log;
}

ActivityLog ActivityLog::openUnlessMissing(Env& env, const std::string& path, bool plain,
                                           Diagnostics* diagnostics) {
  const std::string resolved = resolvePath(env, path);
  std::unique_ptr<File> file = env.open(resolved, OpenMode::kAppend);
  if (!file && env.lastError() != ENOENT)
    stopOpening(env, StopFile::kLog, resolved, env.lastError());
  // A null file is what marks the log as missing; missing(), append() and close() all go by it.
  return ActivityLog(std::move(file), plain, diagnostics);
}

void ActivityLog::append(const std::string& entry) {
  if (!file_) return;
  const std::string bytes = dosLineEnds(entry);
  // A failed write does not keep later entries from being tried; only the report is limited to
  // one.
  if (!file_->write(bytes.data(), bytes.size())) noteFailure();
}

void ActivityLog::noteFailure() {
  // The flag is set even without diagnostics, since writeFailed() must answer either way. file_
  // must not be null here; both callers have tested it.
  if (writeFailed_) return;
  writeFailed_ = true;
  if (diagnostics_) {
    diagnostics_->report(
        stopLine({StopFile::kLog, StopOp::kWrite}, file_->path(), file_->lastError()) +
        "; its entries of this run are lost");
  }
}

void ActivityLog::logWeededUser(const std::string& name, int16_t userNumber,
                                const std::string& dateText, int16_t inactivityDays) {
  append(weededUserEntry(plain_, name, userNumber, dateText, inactivityDays));
}

std::string ActivityLog::weededUserBytes(bool plain, const std::string& name, int16_t userNumber,
                                         const std::string& dateText, int16_t inactivityDays) {
  // Must keep the same builder and the same line-end step as logWeededUser() with append(), or the
  // bytes returned would no longer match those in the log.
  return dosLineEnds(weededUserEntry(plain, name, userNumber, dateText, inactivityDays));
}

void ActivityLog::logNoUsersWeeded(const std::string& dateText) {
  append(noUsersEntry(plain_, dateText));
}

void ActivityLog::logDateProblem(const std::string& dateText) {
  append(dateProblemEntry(dateText));
}

void ActivityLog::logWeedingTakenBack(const std::string& name, int16_t userNumber,
                                      const std::string& dateText, const std::string& runDateText) {
  append(weedingTakenBackEntry(plain_, name, userNumber, dateText, runDateText));
}

void ActivityLog::logRestoredUser(const std::string& name, int16_t userNumber, bool wasWeeded,
                                  const std::string& dateText, const std::string& runDateText) {
  append(restoredUserEntry(plain_, name, userNumber, wasWeeded, dateText, runDateText));
}

void ActivityLog::logRunUndone(const std::string& dateText, const std::string& runDateText,
                               size_t usersRestored, size_t usersLeft) {
  append(runUndoneEntry(plain_, dateText, runDateText, usersRestored, usersLeft));
}

void ActivityLog::close() {
  // A failed close counts as a failed write. file_ is kept afterwards, so missing() stays false
  // for a log that was opened.
  if (file_ && !file_->close()) noteFailure();
}

}  // namespace harrowix
