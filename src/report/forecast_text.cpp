/*
 * Puts the forecast of a run into words for the console. renderForecast() leads: it shows the
 * command, the stop that would come, the weed cap, the users by what happens to them, and the
 * changes file by file. The sentence on a stop is built by predictedStopText() from a cause and,
 * for most stops, a consequence that depends on the phase. Everything is taken from the forecast
 * and the survey already made; no board file is opened here. Colour is state of the console, so
 * each part relies on the colour set before it.
 */
#include "report/forecast_text.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/stop_catalogue.h"
#include "report/report_layout.h"
#include "weeding/weed_cap.h"

namespace harrowix {

namespace {

using layout::kBadColour;
using layout::kGoodColour;
using layout::kLabelWidth;
using layout::kTextColour;
using layout::num;
using layout::padLeft;
using layout::padRight;
using layout::plural;
using layout::shownDate;
using layout::shownName;
using layout::shownPath;

// Names longer than this widen the table no further.
constexpr size_t kLongestName = 37;

// Goes over the users twice, first for the column widths and then for the rows, so that the
// heading and all rows line up. Widths start at 4 and 10, which fit the headings "Name" and "Last
// on" even in an empty table.
void renderUserTable(const std::vector<SurveyedUser>& users, bool withRecords, Console& console) {
  size_t nameWidth = 4, dateWidth = 10;
  for (const SurveyedUser& u : users) {
    // Measured as shown on the screen, not in bytes. A name 50 columns wide counts as 37.
    nameWidth = std::max(nameWidth, std::min(layout::displayWidth(shownName(u)), kLongestName));
    // The extra column keeps a blank after the longest date, because "Days" follows without a
    // separator of its own: a date 12 columns wide makes the column 13.
    dateWidth = std::max(dateWidth, layout::displayWidth(shownDate(u.facts)) + 1);
  }
  std::string head = "  " + padLeft("User", 6) + "  " + padRight("Name", nameWidth) + "  " +
                     padRight("Last on", dateWidth) + padLeft("Days", 6);
  if (withRecords) head += padLeft("Mail", 6) + padLeft("Short", 7);
  console.write(head + "\n");
  for (const SurveyedUser& u : users) {
    // The widths 6, 6, 6 and 7 repeat those of the heading; change both together.
    std::string line = "  " + padLeft(num(u.number), 6) + "  " + padRight(shownName(u), nameWidth) +
                       "  " + padRight(shownDate(u.facts), dateWidth) +
                       padLeft(num(u.facts.inactivityDays), 6);
    if (withRecords) {
      line += padLeft(num(static_cast<int64_t>(u.mailHeaders)), 6) +
              padLeft(num(static_cast<int64_t>(u.shortMessages)), 7);
    }
    console.write(line + "\n");
  }
}

// A board file the run could not open: missing, or there but refused (the
// system's reason).
std::string notOpened(const char* name, const RunForecast& f) {
  if (f.stopError == ENOENT) return std::string(name) + " is missing";
  return std::string(name) + " cannot be opened (" + systemReason(f.stopError) + ")";
}

// What failed, in the report's words, quoting the stop's own message where
// the file is the run's own.
std::string stopCause(const RunForecast& f) {
  const std::string quoted = "\"" + f.stopMessage + "\"";
  switch (f.stop) {
    case RunStop::kNoActivityLog:
      return "the activity log " + shownPath(f.stopPath) + " cannot be opened (" + quoted + ")";
    case RunStop::kNoLastRunFile:
      return notOpened("Harrowix.DAT", f) + " (" + quoted + ")";
    case RunStop::kNoMailFile:
      return notOpened("email.hdr", f);
    case RunStop::kNoShortMessageFile:
      return notOpened("shortmsg.dat", f);
    case RunStop::kNoIndexFile:
      return notOpened("users.idx", f);
    case RunStop::kIndexTempBlocked:
      // The order of these tests matters: a directory is known by its error code whatever
      // operation failed, then a link by the operation. What passes all three tests is a plain
      // failure to open, the one case where the system's reason is quoted.
      if (f.stopError == EISDIR)
        return "a directory named users.tmp is in the way of the index rebuild";
      if (f.stopKind.op == StopOp::kIsLink)
        return "users.tmp is a symbolic link, which the index rebuild never writes through";
      // A FIFO, a device or a socket there: the run's own line says which.
      if (f.stopKind.op != StopOp::kOpen) return stopLine(f.stopKind, shownPath(f.stopPath), 0);
      return "users.tmp cannot be created in the current directory (" + systemReason(f.stopError) +
             ")";
    case RunStop::kIndexRenameRefused:
      return "users.tmp cannot be renamed over users.idx (they are on different file systems)";
    // Named one by one instead of under a default, so that a compiler's switch warning can point
    // out a new RunStop. Of the three only kOther gets here from predictedStopText(), which deals
    // with the other two first.
    case RunStop::kNone:
    case RunStop::kOther:
    case RunStop::kOverWeedCap:  // said by predictedStopText in its own words
      break;
  }
  return quoted + (f.stopPath.empty() ? "" : " (" + shownPath(f.stopPath) + ")");
}

// What the run has done when the stop comes, by the phase it comes in; the
// weeding of a user marks the mail first, then empties the short messages.
std::string stopConsequence(const RunForecast& f) {
  // The text follows the cause and ": ", so it begins in lower case and carries the closing full
  // stop.
  switch (f.stopPhase) {
    case RunPhase::kLog:
    case RunPhase::kDateGuard:
      return "nothing is weeded.";
    case RunPhase::kFinishing:
      return "the run stops while it finishes the run cut short before it: nothing of its own "
             "is weeded.";
    case RunPhase::kPass: {
      // front() on an empty vector is undefined, hence the test before the first user is named.
      const std::string first =
          f.weeded.empty() ? std::string()
                           : shownName(f.weeded.front()) + " #" + num(f.weeded.front().number);
      // Tested before the file that fails: if the run stops ahead of any change, it does not
      // matter which file was to blame. Otherwise the file decides, because the mail is handled
      // first: a stop at email.hdr leaves all as it was, one at shortmsg.dat comes with the mail
      // already marked.
      if (f.stopBeforeChange)
        return "the run stops at the first user it weeds (" + first +
               ") before it changes anything: nothing is weeded.";
      return "the run stops at the first user it weeds (" + first + ") " +
             (f.stopKind.file == StopFile::kMail
                  ? "before it changes anything."
                  : "after marking that user's mail, before the user's record is changed.");
    }
    case RunPhase::kCompletion:
      // Both file and operation must match. A users.tmp that is in the way therefore gives the
      // shorter wording, as does a refused rename.
      return std::string(f.stopKind == StopKind{StopFile::kIndex, StopOp::kOpen}
                             ? "after the pass the index cannot be rebuilt"
                             : "the index is not rebuilt") +
             ", and the user count is not lowered.";
    default:
      return "";
  }
}

// Whether the run keeps within its --max-weed, where it stops for another
// reason or not at all; the survey's users are the ones the run examines.
void renderWeedCap(const RunForecast& f, const BoardSurvey& b, Console& console) {
  const WeedCap& cap = f.options.maxWeed;
  // A run stopped by the cap itself has had its sentence in predictedStopText(), so nothing is
  // repeated here.
  if (!cap.given || f.stop == RunStop::kOverWeedCap) return;
  const size_t weeded = f.weeded.size(), examined = b.users.size();
  if (overWeedCap(cap, weeded, examined)) {
    console.setColour(kBadColour);
    console.write("  Were that stop out of the way, the run would stop here: " +
                  overWeedCapText(cap, weeded, examined) + ".\n");
    return;
  }
  console.setColour(kGoodColour);
  // A cap in percent needs the number examined to make sense: 5 of 200 reads "5 of the 200 users
  // examined", while a cap in users reads "5 users".
  const std::string who = cap.percent ? num(static_cast<int64_t>(weeded)) + " of the " +
                                            plural(examined, "user", "users") + " examined"
                                      : plural(weeded, "user", "users");
  console.write("  Within " + weedCapText(cap) + ": " + who + " to weed.\n");
}

// The changes of the run, file by file.
void renderChanges(const RunForecast& f, const BoardSurvey& b, Console& console) {
  console.write("  Changes:\n");
  auto change = [&](const char* file, const std::string& text) {
    // An indent of 4 and a label of kLabelWidth - 2 start the text at the same column as an indent
    // of 2 and a full label would.
    console.write("    " + padRight(file, kLabelWidth - 2) + text + "\n");
  };
  change("users.dat",
         plural(f.changedUsers.size(), "user record", "user records") + " marked deleted");
  change("email.hdr",
         plural(f.changedMail.size(), "mail header", "mail headers") + " marked deleted");
  change("shortmsg.dat",
         plural(f.changedShortMessages.size(), "short message", "short messages") + " emptied");
  // A rewritten index is shown as such even if no entry is dropped, since the rewrite can also
  // remove the bytes left over at its end.
  if (f.indexRewritten) {
    std::string dropped = num(static_cast<int64_t>(f.droppedIndexEntries.size())) + " of " +
                          plural(b.indexEntries.size(), "entry", "entries") + " dropped";
    if (f.droppedIndexBytes > 0)
      dropped += ", and the " + num(f.droppedIndexBytes) + " bytes after the last whole entry";
    change("users.idx", dropped);
  } else {
    change("users.idx", "unchanged");
  }
  // Tests whether there is a new count, not its value, so a count that falls to 0 is still shown.
  if (f.newUserCount)
    change("Vellomar.dat", "user count " + num(b.userCount) + " -> " + num(*f.newUserCount));
  else
    change("Vellomar.dat", "unchanged");
  // Unlike the files above, this one gets no line at all when it is not written.
  if (f.lastRunWritten) change("Harrowix.DAT", "today's day number, " + num(b.today));
}

}  // namespace

std::string predictedStopText(const RunForecast& f) {
  if (f.stop == RunStop::kNone) return "";
  // The stop's words: how many would be weeded, and the cap.
  if (f.stop == RunStop::kOverWeedCap)
    return f.stopPath + ", so it stops before its first change: nothing is weeded.";
  // No consequence is added for kOther, so the cause closes the sentence itself.
  if (f.stop == RunStop::kOther) return stopCause(f) + ".";
  // If email.hdr is missing and Ann #12 is weeded first, this gives "email.hdr is missing: the run
  // stops at the first user it weeds (Ann #12) before it changes anything." The advice added below
  // is for an absent file only; one that is there but refused would not be helped by creating it.
  std::string text = stopCause(f) + ": " + stopConsequence(f);
  // Where the fix is known, it is said.
  if (f.stop == RunStop::kNoLastRunFile && f.stopError == ENOENT)
    text += " Create it first; an empty file will do.";
  return text;
}

// The report must hold a forecast: it is dereferenced without a test.
void renderForecast(const BoardReport& report, Console& console) {
  const RunForecast& f = *report.forecast;
  const std::string days = num(f.options.weedThreshold);
  // The command of the run shown, with the options that change it.
  std::string command = "harrowix " + days;
  // Only options that were given are shown, not defaults. A threshold of 90 with 30 guard days
  // makes the command "harrowix 90 /D30", and the heading adds " /Y".
  if (f.options.guardDaysGiven) command += " /D" + num(f.options.guardDays);
  if (f.options.logGiven) command += " /L=" + shownPath(f.options.logName);
  if (f.options.maxWeed.given) command += " " + weedCapText(f.options.maxWeed);
  layout::heading(console, "What \"" + command +
                               " /Y\" would do today (users inactive for more than " + days +
                               " days)");

  // A stop does not end the section. The users are still listed, under words that say they would
  // be weeded without the stop.
  if (f.stop != RunStop::kNone) {
    console.setColour(kBadColour);
    console.write("  The run would stop: " + predictedStopText(f) + "\n");
  }
  renderWeedCap(f, report.survey, console);
  // Set again because renderWeedCap() may have left its own colour, which can differ from the one
  // wanted here.
  console.setColour(f.weeded.empty() ? kGoodColour : kBadColour);
  if (f.weeded.empty())
    console.write("  Weeds nobody.\n");
  else if (f.stop == RunStop::kNone)
    console.write("  Weeds " + plural(f.weeded.size(), "user", "users") + ":\n");
  else
    console.write("  Without the stop it would weed " + plural(f.weeded.size(), "user", "users") +
                  ":\n");
  // The tables and the list of changes set no colour themselves, so this one has to hold to the
  // end.
  console.setColour(kTextColour);
  if (!f.weeded.empty()) renderUserTable(f.weeded, true, console);
  // Spared and passed-over users appear only if there are some, and without the mail and short
  // message counts, which are shown just for users to be weeded.
  if (!f.spared.empty()) {
    console.write("  Spared because protected: " + num(static_cast<int64_t>(f.spared.size())) +
                  "\n");
    renderUserTable(f.spared, false, console);
  }
  if (!f.passedOver.empty()) {
    console.write(
        "  Passed over, already deleted: " + num(static_cast<int64_t>(f.passedOver.size())) + "\n");
    renderUserTable(f.passedOver, false, console);
  }
  if (f.dateWarning) {
    console.write(
        "  The date warning is shown and logged; without /Y harrowix asks whether to go on.\n");
  }
  renderChanges(f, report.survey, console);
  console.write("\n");
}

}  // namespace harrowix
