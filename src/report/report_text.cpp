/*
 * Prints the board report for people: the board's facts, its inconsistencies, a bar chart by days
 * since the last call, then the forecast and the undo journal when the report holds them.
 * renderReport runs the sections in that order, and each formats what BoardReport already holds
 * without reading the board again. The console's current colour is shared by all sections, so code
 * here that calls setColour puts the text colour back when it is done. lockedText and
 * describeInconsistency write nothing and only build strings, which lets callers outside the
 * report use the same wording.
 */
#include "report/report_text.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "base/stop_catalogue.h"
#include "bbsfiles/layouts.h"
#include "calendar/day_number.h"
#include "console/diagnostics.h"
#include "console/display_name.h"
#include "report/forecast_text.h"
#include "report/report_layout.h"
#include "weeding/run_journal.h"

namespace harrowix {

namespace {

using layout::heading;
using layout::kBadColour;
using layout::kGoodColour;
using layout::kHeadingColour;
using layout::kTextColour;
using layout::num;
using layout::padLeft;
using layout::padRight;
using layout::plural;
using layout::row;
using layout::shownName;
using layout::shownPath;
using layout::withIsoDate;

constexpr int kDarkGrey = 8;
constexpr int kLiveColour = colour::kLightGreen;
constexpr int kProtectedColour = colour::kYellow;
constexpr int kDeletedColour = kDarkGrey;

// The parts of a bar differ by character as well as by colour, so the chart can still be read
// where colour is off.
constexpr char kLiveMark = '#';
constexpr char kProtectedMark = '+';
constexpr char kDeletedMark = '-';
constexpr size_t kBarWidth = 40;
// Taken from the layout so that the chart's bucket labels fill a column as wide as the labels of
// the rows.
constexpr size_t kLabelWidth = layout::kLabelWidth;
// Lines of one kind of inconsistency shown before the rest are only counted.
constexpr size_t kProblemLinesPerKind = 25;

// A file the survey could not open: absent, or there and refused.
std::string notOpened(const std::string& path, int error) {
  // An error of 0 is also shown as missing, so systemReason is asked only about a real failure
  // other than absence, such as EACCES.
  if (error == 0 || error == ENOENT) return "missing (looked for " + shownPath(path) + ")";
  return "cannot be opened (" + shownPath(path) + ": " + systemReason(error) + ")";
}

// Callers build `what` before the state is looked at, so for a file that was not opened its counts
// are dropped and the reason takes their place.
std::string fileText(const RecordFileSurvey& file, const std::string& what) {
  switch (file.state) {
    case FileState::kMissing:
      return notOpened(file.path, file.openError);
    case FileState::kRead:
      break;
  }
  return shownPath(file.path) + ": " + what;
}

// ---- Board ----

// The rows of users.dat and of the users in it, against the user count.
void renderUsers(const BoardReport& report, Console& console) {
  const BoardSurvey& b = report.survey;
  const size_t records = b.userFile.records;
  std::string users = plural(records, "record", "records");
  // back() may only be read when the list has an entry. The range it ends is right as long as the
  // users stand in record order.
  if (b.users.empty())
    users += ", no users (users start at record 2)";
  else
    users += ", users 2 to " + num(b.users.back().number);
  row(console, "users.dat", fileText(b.userFile, users), kTextColour);

  size_t live = 0, isProtected = 0, deleted = 0;
  // A deleted user counts as deleted even when protected, so live plus protected is everyone not
  // deleted. With 10 live, 2 protected and 3 deleted users, notDeleted is 12: a user count of 12
  // agrees, while 15 is named in the text and turns the row to the bad colour.
  for (const BucketCounts& c : report.histogram) {
    live += c.live;
    isProtected += c.isProtected;
    deleted += c.deleted;
  }
  const size_t notDeleted = live + isProtected;
  std::string countCheck = "; " + num(static_cast<int64_t>(notDeleted)) + " not deleted, ";
  countCheck += static_cast<int64_t>(notDeleted) == b.userCount
                    ? "as the user count says"
                    : "but the user count says " + num(b.userCount);
  row(console, "Users",
      num(static_cast<int64_t>(b.users.size())) + ": " + num(static_cast<int64_t>(live)) +
          " live, " + num(static_cast<int64_t>(isProtected)) + " protected, " +
          num(static_cast<int64_t>(deleted)) + " deleted" + countCheck,
      static_cast<int64_t>(notDeleted) == b.userCount ? kTextColour : kBadColour);
}

// The rows of the index, the mail headers and the short messages.
void renderOtherFiles(const BoardSurvey& b, Console& console) {
  // The report goes on without any of these three files and only turns the row to the bad colour,
  // whereas a missing users.dat or Vellomar.dat stops buildReport before anything is rendered.
  row(console, "users.idx",
      fileText(b.indexFile, plural(b.indexEntries.size(), "entry", "entries")),
      b.indexFile.state == FileState::kRead ? kTextColour : kBadColour);

  row(console, "email.hdr",
      fileText(b.mailFile, plural(b.mailFile.records, "header", "headers") + ", " +
                               num(static_cast<int64_t>(b.markedMail)) + " already marked deleted"),
      b.mailFile.state == FileState::kRead ? kTextColour : kBadColour);

  row(console, "shortmsg.dat",
      fileText(b.shortMessageFile,
               plural(b.shortMessageFile.records, "message", "messages") + ", " +
                   num(static_cast<int64_t>(b.messagesForNoUser)) + " for no user, " +
                   num(static_cast<int64_t>(b.emptyMessages)) + " with empty text"),
      b.shortMessageFile.state == FileState::kRead ? kTextColour : kBadColour);
}

// The rows of the run's own files: Harrowix.DAT, the date warning it gives,
// the account a run works as (when the report knows it),
// and the activity log when it cannot be opened.
void renderRunFiles(const BoardReport& report, Console& console) {
  const BoardSurvey& b = report.survey;
  const LastRunSurvey& last = b.lastRun;
  // The tests go from no file, to a file without a usable day, to a real day. lastRunDay may be
  // counted with only after the first two are ruled out, since day 0 stands for no recorded run.
  if (!last.present) {
    row(console, "Harrowix.DAT",
        notOpened(last.path, last.openError) +
            ": harrowix stops before weeding anyone until it can open it; an empty file will do",
        kBadColour);
  } else if (!last.holdsNumber || last.lastRunDay == 0) {
    row(console, "Harrowix.DAT", shownPath(last.path) + ": no earlier run recorded", kTextColour);
  } else {
    // Signed 64-bit arithmetic lets the difference fall below zero when the recorded day lies
    // after today. Today 100 and last run 103 give -3, which is negated before the cast to size_t
    // and shown as "3 days after today"; cast without that, it would become a huge count.
    const int64_t ago = static_cast<int64_t>(b.today) - last.lastRunDay;
    std::string when = ago >= 0 ? plural(static_cast<size_t>(ago), "day", "days") + " ago"
                                : plural(static_cast<size_t>(-ago), "day", "days") + " after today";
    row(console, "Harrowix.DAT",
        shownPath(last.path) + ": last run on day " + num(last.lastRunDay) + ", " + when,
        kTextColour);
  }
  if (raisesDateWarning(b)) {
    row(console, "Date warning",
        "yes: the last run lies more than " + num(b.guardDays) +
            " days back; harrowix warns and asks whether to go on (/Y goes on)",
        kBadColour);
  } else {
    row(console, "Date warning", "no", kGoodColour);
  }
  if (report.account)
    row(console, "Account", "harrowix works " + accountText(*report.account), kTextColour);
  if (!b.runFiles.logOpens) {
    row(console, "Activity log",
        shownPath(b.runFiles.activityLog) +
            " cannot be opened or created: harrowix stops before weeding",
        kBadColour);
  }
}

void renderBoard(const BoardReport& report, Console& console) {
  heading(console, "Board");
  row(console, "Vellomar.dat", "user count " + num(report.survey.userCount), kTextColour);
  renderUsers(report, console);
  renderOtherFiles(report.survey, console);
  renderRunFiles(report, console);
  console.write("\n");
}

// ---- Inconsistencies ----

// Entries are numbered from 0, as users and the undo number them.
std::string entryName(size_t position) {
  // The byte is the position times the size of an index record, so entry 0 lies at byte 0 and
  // entry 3 at three record sizes.
  return "users.idx entry " + num(static_cast<int64_t>(position)) + " (byte " +
         num(static_cast<int64_t>(position * userindex::kRecordSize)) + ")";
}

// Searches the examined users one by one and falls back to the bare number when none matches, so a
// number that belongs to no user can be passed in.
std::string userName(int16_t number, const BoardSurvey& board) {
  for (const SurveyedUser& u : board.users) {
    if (u.number == number) return "user " + num(number) + " (" + shownName(u) + ")";
  }
  return "user " + num(number);
}

void renderInconsistencies(const BoardReport& report, Console& console) {
  heading(console, "Inconsistencies");
  // This path prints the section's closing empty line itself, because the return skips the one at
  // the end.
  if (report.problems.empty()) {
    console.setColour(kGoodColour);
    console.write("  none found\n\n");
    console.setColour(kTextColour);
    return;
  }
  // Totals need a pass of their own: the "more" line is printed in the middle of the second pass,
  // before the remaining problems of that kind have been met.
  std::map<ProblemKind, size_t> shown, total;
  for (const Inconsistency& p : report.problems)
    ++total[p.kind];
  console.setColour(kBadColour);
  for (const Inconsistency& p : report.problems) {
    // The counter goes up for every problem, printed or not. With 30 of one kind, the first 25 are
    // printed; the 26th finds 25, raises it to 26 and prints "... and 5 more"; the 27th to 30th
    // match neither test. Exactly 25 give no such line. The words "the line above" fit when the
    // list keeps problems of one kind together.
    if (shown[p.kind]++ < kProblemLinesPerKind) {
      console.write("  " + describeInconsistency(p, report.survey) + "\n");
    } else if (shown[p.kind] == kProblemLinesPerKind + 1) {
      console.write("  ... and " + num(static_cast<int64_t>(total[p.kind] - kProblemLinesPerKind)) +
                    " more like the line above\n");
    }
  }
  console.setColour(kTextColour);
  console.write("\n");
}

// ---- Chart ----

void renderChart(const BoardReport& report, Console& console) {
  heading(console, "Days since the last call");
  // The six spaces after the label column match the five places of the count and the space behind
  // it, so the legend starts where the bars do.
  console.write("  " + std::string(kLabelWidth, ' ') + "      ");
  console.setColour(kLiveColour);
  console.write(std::string(1, kLiveMark) + " live  ");
  console.setColour(kProtectedColour);
  console.write(std::string(1, kProtectedMark) + " protected  ");
  console.setColour(kDeletedColour);
  console.write(std::string(1, kDeletedMark) + " deleted\n");
  console.setColour(kTextColour);

  // All bars share one scale, set by the fullest bucket. This stays 0 on a board without users, so
  // scaleBar has to accept a largest total of 0.
  size_t largest = 0;
  for (const BucketCounts& c : report.histogram)
    largest = std::max(largest, c.total());
  // The index doubles as the Bucket value, so the enumerators must stay numbered from 0 without
  // gaps, and kBucketCount must match them.
  for (size_t i = 0; i < kBucketCount; ++i) {
    const BucketCounts& c = report.histogram[i];
    const BarWidths bar = scaleBar(c, largest, kBarWidth);
    console.write("  " + padRight(bucketLabel(static_cast<Bucket>(i)), kLabelWidth) +
                  padLeft(num(static_cast<int64_t>(c.total())), 5) + " ");
    console.setColour(kLiveColour);
    console.write(std::string(bar.live, kLiveMark));
    console.setColour(kProtectedColour);
    console.write(std::string(bar.isProtected, kProtectedMark));
    console.setColour(kDeletedColour);
    console.write(std::string(bar.deleted, kDeletedMark));
    console.setColour(kTextColour);
    // With live users only, the total before the bar already says it all. Otherwise the numbers
    // are spelled out, because even a tiny part is drawn one character wide and lengths alone
    // would mislead. A part with nobody is left out: 5 live and 1 deleted read "5 live, 1
    // deleted".
    if (c.isProtected + c.deleted > 0) {
      std::vector<std::string> parts;
      if (c.live > 0) parts.push_back(num(static_cast<int64_t>(c.live)) + " live");
      if (c.isProtected > 0)
        parts.push_back(num(static_cast<int64_t>(c.isProtected)) + " protected");
      if (c.deleted > 0) parts.push_back(num(static_cast<int64_t>(c.deleted)) + " deleted");
      std::string split;
      for (const std::string& part : parts)
        split += (split.empty() ? "" : ", ") + part;
      console.write("  " + split);
    }
    console.write("\n");
  }
  console.write("\n");
}

}  // namespace

// One text for two places: showReport sends it to standard error and renderReport puts it at the
// top of the report. The path is handed over without shownPath, so renderReport passes the whole
// line through terminalSafeName.
std::string lockedText(const BoardSurvey& board) {
  return stopLine({StopFile::kUsers, StopOp::kLock}, board.userFile.path, 0) +
         ": harrowix started now stops before it changes anything, and the board may change "
         "while this report is read";
}

// Which fields of `p` count depends on its kind. The kinds about an index entry use indexPosition
// and userNumber, and a user missing from the index has only userNumber. `count` is the number of
// users not deleted for a wrong user count, but a number of bytes for a trailing remainder, where
// fileName is used too.
std::string describeInconsistency(const Inconsistency& p, const BoardSurvey& board) {
  switch (p.kind) {
    case ProblemKind::kIndexToDeletedUser:
      return entryName(p.indexPosition) + " points to " + userName(p.userNumber, board) +
             ", who is deleted";
    case ProblemKind::kIndexPastEnd:
      return entryName(p.indexPosition) + " points to user " + num(p.userNumber) +
             ", past the end of users.dat (" + plural(board.userFile.records, "record", "records") +
             ")";
    case ProblemKind::kIndexToNoUser:
      return entryName(p.indexPosition) + " points to " + num(p.userNumber) +
             ", which is not a user (users start at record 2)";
    case ProblemKind::kDuplicateIndexEntry:
      return entryName(p.indexPosition) + " is a second entry for " + userName(p.userNumber, board);
    case ProblemKind::kUserMissingFromIndex:
      return userName(p.userNumber, board) + " is not deleted but has no entry in users.idx";
    case ProblemKind::kWrongUserCount:
      return "Vellomar.dat gives the user count " + num(board.userCount) + ", but " +
             plural(static_cast<size_t>(p.count), "user is", "users are") +
             " not deleted (records 2 and up)";
    case ProblemKind::kTrailingBytes:
      return p.fileName + " ends with a remainder of " +
             plural(static_cast<size_t>(p.count), "byte", "bytes") + ", shorter than a record";
  }
  // Reached only by a value outside the kinds handled above, each of which returns.
  return "";
}

// After everything else, so a board without a journal reads as before.
void renderUndoOutlook(const UndoOutlook& undo, Console& console) {
  heading(console, "Undo journal " + shownPath(undo.path) + ", the latest runs");
  for (const RunOutlook& r : undo.runs) {
    std::string line = "  " + r.header.dateText + "  " + runCommandText(r.header) + ": ";
    // A run that weeded and protected nobody is still listed, since it may have changed
    // Harrowix.DAT, which can be put back as well.
    line += r.weeded + r.protectedUsers == 0
                ? std::string("nobody weeded or protected")
                : plural(r.weeded, "user", "users") + " weeded, " +
                      num(static_cast<int64_t>(r.protectedUsers)) + " protected";
    if (r.finishedByNextRun) line += ", cut short: the next harrowix run finishes it first";
    if (r.inProgress) line += ", in progress: another run holds users.dat";
    switch (r.state) {
      case UndoState::kUndone:
        line += "; undone";
        break;
      case UndoState::kNext:
        // The order of these tests matters. A run that touched no user and has no items left would
        // also pass the "whole" test when usersLeft is 0, so the narrower Harrowix.DAT case comes
        // first. With 2 users and 1 item left, the last branch says "in part, 2 users and 1 other
        // change left as changed since".
        if (r.nothingToPutBack) {
          line += "; harrowix-undo finds nothing of it to put back";
        } else if (r.weeded + r.protectedUsers == 0 && r.itemsLeft == 0) {
          line += "; harrowix-undo puts back its Harrowix.DAT";
        } else if (r.usersLeft + r.itemsLeft == 0) {
          line += "; harrowix-undo puts it back whole";
        } else {
          line += "; harrowix-undo puts it back in part, " + plural(r.usersLeft, "user", "users") +
                  " and " + plural(r.itemsLeft, "other change", "other changes") +
                  " left as changed since";
        }
        break;
      case UndoState::kAfterNewer:
        line += "; can be undone after the newer runs";
        break;
    }
    console.write(line + "\n");
  }
  if (undo.olderRuns > 0)
    console.write("  " + plural(undo.olderRuns, "older run", "older runs") + " not shown\n");
  if (!undo.problem.empty()) row(console, "Cannot undo", undo.problem, kBadColour);
}

void renderReport(const BoardReport& report, const Today& today, Console& console) {
  console.setColour(kHeadingColour);
  console.write("Harrowix board report for " + withIsoDate(today.text) + " (day " +
                num(today.dayNumber) + ")\n\n");
  console.setColour(kTextColour);
  // The warning stands above all sections because everything below it may already be out of date
  // while another run holds users.dat.
  if (report.survey.userFileLocked) {
    console.setColour(kBadColour);
    console.write("  " + terminalSafeName(lockedText(report.survey)) + "\n\n");
    console.setColour(kTextColour);
  }
  renderBoard(report, console);
  renderInconsistencies(report, console);
  renderChart(report, console);
  if (report.forecast) {
    renderForecast(report, console);
  } else {
    console.write("Give a number of days (harrowix-report 180) to see what a run would do.\n");
  }
  if (report.undo) {
    // The forecast ends with an empty line; the hint does not.
    if (!report.forecast) console.write("\n");
    renderUndoOutlook(*report.undo, console);
  }
}

}  // namespace harrowix
