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
#include "weeding/run_context.h"
#include "weeding/run_journal.h"

namespace harrowix {

namespace {

constexpr int kDarkGrey = 8;
constexpr int kHeadingColour = colour::kYellow;
constexpr int kTextColour = colour::kLightGrey;
constexpr int kGoodColour = colour::kLightGreen;
constexpr int kBadColour = colour::kLightRed;
constexpr int kLiveColour = colour::kLightGreen;
constexpr int kProtectedColour = colour::kYellow;
constexpr int kDeletedColour = kDarkGrey;

constexpr char kLiveMark = '#';
constexpr char kProtectedMark = '+';
constexpr char kDeletedMark = '-';
constexpr size_t kBarWidth = 40;
constexpr size_t kLabelWidth = 16;
// Lines of one kind of inconsistency shown before the rest are only counted.
constexpr size_t kProblemLinesPerKind = 25;
constexpr size_t kLongestName = 37;

std::string num(int64_t value) {
  return std::to_string(value);
}

std::string padRight(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

std::string plural(size_t count, const char* one, const char* many) {
  return num(static_cast<int64_t>(count)) + " " + (count == 1 ? one : many);
}

std::string shownName(const SurveyedUser& u) {
  return terminalSafeName(u.facts.name);
}

// A stored date with its four-digit year beside it when it is a real date:
// "12/24/126 = 2026-12-24".
std::string withIsoDate(const std::string& stored) {
  const std::string iso = isoDateOf(parseStoredDate(stored));
  const std::string shown = terminalSafeName(stored);
  return iso.empty() ? shown : shown + " = " + iso;
}

std::string shownDate(const UserFacts& facts) {
  return facts.lastOnDate.empty() ? "(empty)" : withIsoDate(facts.lastOnDate);
}

void heading(Console& console, const std::string& text) {
  console.setColour(kHeadingColour);
  console.write(text + "\n");
  console.setColour(kTextColour);
}

void row(Console& console, const std::string& label, const std::string& text, int textColour) {
  console.setColour(kTextColour);
  console.write("  " + padRight(label, kLabelWidth));
  console.setColour(textColour);
  console.write(text + "\n");
  console.setColour(kTextColour);
}

// A path as the terminal shows it: the directories come from Vellomar.dat,
// so they are shown the way names are, and no byte of them can drive the
// terminal.
std::string shownPath(const std::string& path) {
  return terminalSafeName(path);
}

// A file the survey could not open: absent, or there and refused.
std::string notOpened(const std::string& path, int error) {
  if (error == 0 || error == ENOENT) return "missing (looked for " + shownPath(path) + ")";
  return "cannot be opened (" + shownPath(path) + ": " + systemReason(error) + ")";
}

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

void renderBoard(const BoardReport& report, Console& console) {
  const BoardSurvey& b = report.survey;
  heading(console, "Board");
  row(console, "Vellomar.dat", "user count " + num(b.userCount), kTextColour);

  const size_t records = b.userFile.records;
  std::string users = plural(records, "record", "records");
  if (b.users.empty())
    users += ", no users (users start at record 2)";
  else
    users += ", users 2 to " + num(b.users.back().number);
  row(console, "users.dat", fileText(b.userFile, users), kTextColour);

  size_t live = 0, isProtected = 0, deleted = 0;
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

  row(console, "users.idx",
      fileText(b.indexFile, plural(b.indexEntries.size(), "entry", "entries")),
      b.indexFile.state == FileState::kRead ? kTextColour : kBadColour);

  size_t marked = 0;
  for (const SurveyedMail& m : b.mail)
    marked += m.marked ? 1 : 0;
  row(console, "email.hdr",
      fileText(b.mailFile, plural(b.mail.size(), "header", "headers") + ", " +
                               num(static_cast<int64_t>(marked)) + " already marked deleted"),
      b.mailFile.state == FileState::kRead ? kTextColour : kBadColour);

  size_t noUser = 0, empty = 0;
  for (const SurveyedShortMessage& s : b.shortMessages) {
    noUser += s.userNumber == shortmsg::kNoUser ? 1 : 0;
    empty += s.emptyText ? 1 : 0;
  }
  row(console, "shortmsg.dat",
      fileText(b.shortMessageFile, plural(b.shortMessages.size(), "message", "messages") + ", " +
                                       num(static_cast<int64_t>(noUser)) + " for no user, " +
                                       num(static_cast<int64_t>(empty)) + " with empty text"),
      b.shortMessageFile.state == FileState::kRead ? kTextColour : kBadColour);

  const LastRunSurvey& last = b.lastRun;
  if (!last.present) {
    row(console, "Harrowix.DAT",
        notOpened(last.path, last.openError) +
            ": harrowix stops before weeding anyone until it can open it; an empty file will do",
        kBadColour);
  } else if (!last.holdsNumber || last.lastRunDay == 0) {
    row(console, "Harrowix.DAT", shownPath(last.path) + ": no earlier run recorded", kTextColour);
  } else {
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
  if (!b.runFiles.logOpens) {
    row(console, "Activity log",
        shownPath(b.runFiles.activityLog) +
            " cannot be opened or created: harrowix stops before weeding",
        kBadColour);
  }
  console.write("\n");
}

// ---- Inconsistencies ----

std::string entryName(size_t position, const BoardSurvey& board) {
  return "users.idx entry " + num(static_cast<int64_t>(position + 1)) + " of " +
         num(static_cast<int64_t>(board.indexEntries.size())) + " (byte " +
         num(static_cast<int64_t>(position * userindex::kRecordSize)) + ")";
}

std::string userName(int16_t number, const BoardSurvey& board) {
  for (const SurveyedUser& u : board.users) {
    if (u.number == number) return "user " + num(number) + " (" + shownName(u) + ")";
  }
  return "user " + num(number);
}

void renderInconsistencies(const BoardReport& report, Console& console) {
  heading(console, "Inconsistencies");
  if (report.problems.empty()) {
    console.setColour(kGoodColour);
    console.write("  none found\n\n");
    console.setColour(kTextColour);
    return;
  }
  std::map<ProblemKind, size_t> shown, total;
  for (const Inconsistency& p : report.problems)
    ++total[p.kind];
  console.setColour(kBadColour);
  for (const Inconsistency& p : report.problems) {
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
  console.write("  " + std::string(kLabelWidth, ' ') + "      ");
  console.setColour(kLiveColour);
  console.write(std::string(1, kLiveMark) + " live  ");
  console.setColour(kProtectedColour);
  console.write(std::string(1, kProtectedMark) + " protected  ");
  console.setColour(kDeletedColour);
  console.write(std::string(1, kDeletedMark) + " deleted\n");
  console.setColour(kTextColour);

  size_t largest = 0;
  for (const BucketCounts& c : report.histogram)
    largest = std::max(largest, c.total());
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

// ---- What a run would do ----

void renderUserTable(const std::vector<SurveyedUser>& users, bool withRecords, Console& console) {
  size_t nameWidth = 4, dateWidth = 10;
  for (const SurveyedUser& u : users) {
    nameWidth = std::max(nameWidth, std::min(displayWidth(shownName(u)), kLongestName));
    dateWidth = std::max(dateWidth, displayWidth(shownDate(u.facts)) + 1);
  }
  std::string head = "  " + padLeft("User", 6) + "  " + padRight("Name", nameWidth) + "  " +
                     padRight("Last on", dateWidth) + padLeft("Days", 6);
  if (withRecords) head += padLeft("Mail", 6) + padLeft("Short", 7);
  console.write(head + "\n");
  for (const SurveyedUser& u : users) {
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

std::string stopText(const RunForecast& f) {
  const std::string first = f.weeded.empty()
                                ? std::string()
                                : shownName(f.weeded.front()) + " #" + num(f.weeded.front().number);
  switch (f.stop) {
    case RunStop::kNone:
      return "";
    case RunStop::kNoActivityLog:
      return "the activity log " + shownPath(f.stopPath) +
             " cannot be opened (\"Error Opening Log file!\"): nothing is weeded.";
    case RunStop::kNoLastRunFile:
      return "Harrowix.DAT is missing (\"Error Opening .DAT file!\"): nothing is weeded. "
             "Create it first; an empty file will do.";
    case RunStop::kNoMailFile:
      return "email.hdr is missing: the run stops at the first user it weeds (" + first +
             ") before it changes anything.";
    case RunStop::kNoShortMessageFile:
      return "shortmsg.dat is missing: the run stops at the first user it weeds (" + first +
             ") after marking that user's mail, before the user's record is changed.";
    case RunStop::kNoIndexFile:
      return "users.idx is missing: after the pass the index cannot be rebuilt, and the user "
             "count is not lowered.";
    case RunStop::kIndexTempBlocked:
      if (f.stopError == EISDIR) {
        return "a directory named users.tmp is in the way of the index rebuild: the index is not "
               "rebuilt, and the user count is not lowered.";
      }
      return "users.tmp cannot be created in the current directory (" + systemReason(f.stopError) +
             "): the index is not rebuilt, and the user count is not lowered.";
    case RunStop::kIndexRenameRefused:
      return "users.tmp cannot be renamed over users.idx (they are on different file systems): "
             "the index is not rebuilt, and the user count is not lowered.";
    case RunStop::kOther:
      return "\"" + f.stopMessage + "\"" +
             (f.stopPath.empty() ? "" : " (" + shownPath(f.stopPath) + ")") + ".";
  }
  return "";
}

void renderForecast(const BoardReport& report, Console& console) {
  const RunForecast& f = *report.forecast;
  const BoardSurvey& b = report.survey;
  const std::string days = num(f.weedThreshold);
  // The command of the run shown, with the options that change it.
  std::string command = "harrowix " + days;
  if (f.options.guardDaysGiven) command += " /D" + num(f.options.guardDays);
  if (f.options.logGiven) command += " /L=" + shownPath(f.options.logName);
  heading(console, "What \"" + command + " /Y\" would do today (users inactive for more than " +
                       days + " days)");

  if (f.stop != RunStop::kNone) {
    console.setColour(kBadColour);
    console.write("  The run would stop: " + stopText(f) + "\n");
  }
  console.setColour(f.weeded.empty() ? kGoodColour : kBadColour);
  if (f.weeded.empty())
    console.write("  Weeds nobody.\n");
  else if (f.stop == RunStop::kNone)
    console.write("  Weeds " + plural(f.weeded.size(), "user", "users") + ":\n");
  else
    console.write("  Without the stop it would weed " + plural(f.weeded.size(), "user", "users") +
                  ":\n");
  console.setColour(kTextColour);
  if (!f.weeded.empty()) renderUserTable(f.weeded, true, console);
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

  console.write("  Changes:\n");
  auto change = [&](const char* file, const std::string& text) {
    console.write("    " + padRight(file, kLabelWidth - 2) + text + "\n");
  };
  change("users.dat",
         plural(f.changedUsers.size(), "user record", "user records") + " marked deleted");
  change("email.hdr",
         plural(f.changedMail.size(), "mail header", "mail headers") + " marked deleted");
  change("shortmsg.dat",
         plural(f.changedShortMessages.size(), "short message", "short messages") + " emptied");
  if (f.indexRewritten) {
    std::string dropped = num(static_cast<int64_t>(f.droppedIndexEntries.size())) + " of " +
                          plural(b.indexEntries.size(), "entry", "entries") + " dropped";
    if (f.droppedIndexBytes > 0)
      dropped += ", and the " + num(f.droppedIndexBytes) + " bytes after the last whole entry";
    change("users.idx", dropped);
  } else {
    change("users.idx", "unchanged");
  }
  if (f.newUserCount)
    change("Vellomar.dat", "user count " + num(b.userCount) + " -> " + num(*f.newUserCount));
  else
    change("Vellomar.dat", "unchanged");
  if (f.lastRunWritten) change("Harrowix.DAT", "today's day number, " + num(b.today));
  console.write("\n");
}

}  // namespace

std::string lockedText(const BoardSurvey& board) {
  return terminalSafeName(stopLine({StopFile::kUsers, StopOp::kLock}, board.userFile.path, 0)) +
         ": harrowix started now stops before it changes anything, and the board may change "
         "while this report is read";
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string describeInconsistency(const Inconsistency& p, const BoardSurvey& board) {
  switch (p.kind) {
    case ProblemKind::kIndexToDeletedUser:
      return entryName(p.indexPosition, board) + " points to " + userName(p.userNumber, board) +
             ", who is deleted";
    case ProblemKind::kIndexPastEnd:
      return entryName(p.indexPosition, board) + " points to user " + num(p.userNumber) +
             ", past the end of users.dat (" + plural(board.userFile.records, "record", "records") +
             ")";
    case ProblemKind::kIndexToNoUser:
      return entryName(p.indexPosition, board) + " points to " + num(p.userNumber) +
             ", which is not a user (users start at record 2)";
    case ProblemKind::kDuplicateIndexEntry:
      return entryName(p.indexPosition, board) + " is a second entry for " +
             userName(p.userNumber, board);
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
  return "";
}

// After everything else, so a board without a journal reads as before.
void renderUndoOutlook(const UndoOutlook& undo, Console& console) {
  heading(console, "Undo journal " + shownPath(undo.path) + ", the latest runs");
  for (const RunOutlook& r : undo.runs) {
    std::string line = "  " + r.header.dateText + "  " + runCommandText(r.header) + ": ";
    line += r.weeded + r.protectedUsers == 0
                ? std::string("nobody weeded or protected")
                : plural(r.weeded, "user", "users") + " weeded, " +
                      num(static_cast<int64_t>(r.protectedUsers)) + " protected";
    switch (r.state) {
      case UndoState::kUndone:
        line += "; undone";
        break;
      case UndoState::kNext:
        if (r.usersLeft + r.itemsLeft == 0) {
          line += "; harrowix-undo puts it back whole";
        } else {
          line += "; harrowix-undo puts it back in part, " + plural(r.usersLeft, "user", "users") +
                  " and " + plural(r.itemsLeft, "other change", "other changes") +
                  " left as changed since";
        }
        break;
      case UndoState::kWithNext:
        line += "; undone with the next run undone";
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
  if (report.survey.userFileLocked) {
    console.setColour(kBadColour);
    console.write("  " + lockedText(report.survey) + "\n\n");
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
