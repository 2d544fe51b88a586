// Boards and helpers shared by the report tests: a generated board with every
// kind of user, mail and index entry the report must get right, the report
// run in-process, and a snapshot of a whole board directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/output.h"
#include "report/report_run.h"
#include "support/board_builder.h"
#include "support/doubles.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {

// A date as ISO 8601, written here independently of the program's own.
inline std::string isoDate(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// A small deterministic generator, so a seed always gives the same board.
struct TestRandom {
  uint64_t state;
  explicit TestRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 11);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

struct VariedBoardPlan {
  uint64_t seed = 1;
  int16_t threshold = 180;
  int users = 40;
  int mail = 60;
  int shortMessages = 30;
  bool wrongUserCount = false;
  bool indexTrailingBytes = false;
  int lastRunDaysAgo = 3;  // more than 30: the date warning
};

// A board of users at and around every boundary that matters for the
// threshold: protected, deleted, both, empty and unusable dates, a last call
// after today; mail between users who are both weeded, mail to oneself, to
// -1 and to numbers past the end; a stale index.
inline BoardBuilder variedBoard(const VariedBoardPlan& plan, const CalendarDate& today) {
  TestRandom rng(plan.seed);
  BoardBuilder board;
  const int t = plan.threshold;
  const int interesting[] = {t - 1, t, t + 1, 0, -3, 30, 31, 90, 91, 180, 181, 365, 366, 730, 731};
  // Users 2 and 3 are long gone and neither protected nor deleted: mail
  // between them is marked once for each.
  board.addUser(makeUser("FIRST GONE", storedDaysBefore(today, t + 400)));
  board.addUser(makeUser("SECOND GONE", storedDaysBefore(today, t + 900)));
  for (int i = 2; i < plan.users; ++i) {
    const int kind = rng.below(100);
    std::string lastOn;
    if (kind < 8) {
      lastOn = "";
    } else if (kind < 12) {
      lastOn = "01/15/05";  // a year part below 85: day 0
    } else if (kind < 15) {
      lastOn = "xx/yy/zz";
    } else if (kind < 60) {
      lastOn =
          storedDaysBefore(today, interesting[rng.below(static_cast<int>(std::size(interesting)))]);
    } else {
      lastOn = storedDaysBefore(today, rng.below(3000));
    }
    const bool isProtected = rng.chance(15);
    const bool deleted = rng.chance(15);
    board.addUser(makeUser("CALLER " + std::to_string(i + 2), lastOn, isProtected, deleted));
  }
  const int last = plan.users + 1;  // the highest user number
  auto anyNumber = [&]() -> int16_t {
    const int pick = rng.below(100);
    if (pick < 5) return -1;
    if (pick < 8) return static_cast<int16_t>(rng.below(2));              // records 0 and 1
    if (pick < 11) return static_cast<int16_t>(last + 1 + rng.below(5));  // past the end
    return static_cast<int16_t>(2 + rng.below(plan.users));
  };
  board.addMail({2, 3}).addMail({3, 2, true}).addMail({2, 2});
  for (int i = 0; i < plan.mail; ++i)
    board.addMail({anyNumber(), anyNumber(), rng.chance(20)});
  board.addShortMessage({2, "for the first"}).addShortMessage({-1, "free"});
  for (int i = 0; i < plan.shortMessages; ++i)
    board.addShortMessage({anyNumber(), rng.chance(20) ? "" : "note " + std::to_string(i)});
  board.indexAllUsers();
  board.addIndexEntry(2).addIndexEntry(static_cast<int16_t>(last + 3)).addIndexEntry(1);
  for (int i = 0; i < 4; ++i)
    board.addIndexEntry(anyNumber());
  if (plan.indexTrailingBytes) board.trailingBytes("users.idx", 17);
  if (plan.wrongUserCount) board.userCount(static_cast<int16_t>(plan.users + 7));
  board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, plan.lastRunDaysAgo))));
  return board;
}

// The report of the board in `directory`, worked out in-process.
inline BoardReport reportIn(const std::string& directory, const CalendarDate& date,
                            std::optional<int16_t> threshold, Env& env = posixEnv()) {
  FixedClock clock(date);
  const Today now = today(clock);
  std::vector<std::string> args;
  if (threshold) args.push_back(std::to_string(*threshold));
  const ReportOptions options = parseReportCommandLine(args).options.value();
  ScopedChdir inBoard(directory);
  return buildReport(env, now, options);
}

struct ReportRun {
  int status = -1;
  std::string out, errors;
};

// harrowix-report run in-process in `directory` with today fixed.
inline ReportRun runReportIn(const std::string& directory, const std::vector<std::string>& args,
                             const CalendarDate& date, bool terminal = false,
                             Env& env = posixEnv()) {
  FixedClock clock(date);
  StringOutput out(terminal), errors(false);
  ScriptedKeys keys("");
  ProgramWorld world{env, clock, out, keys, &errors};
  ReportRun run;
  {
    ScopedChdir inBoard(directory);
    run.status = runReport(args, world);
  }
  run.out = out.text();
  run.errors = errors.text();
  return run;
}

struct FileSnapshot {
  Bytes bytes;
  int64_t modified = 0;
  bool operator==(const FileSnapshot& o) const {
    return bytes == o.bytes && modified == o.modified;
  }
};

// Every file below `root` (relative path -> bytes and modification time),
// and every directory with an empty entry of its own.
inline void snapshotInto(const std::string& root, const std::string& relative,
                         std::map<std::string, FileSnapshot>* out) {
  DIR* dir = ::opendir((root + "/" + relative).c_str());
  if (dir == nullptr) return;
  (*out)[relative + "/"] = FileSnapshot{};
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (::stat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      snapshotInto(root, rel, out);
    else
      (*out)[rel] = FileSnapshot{readBytes(root + "/" + rel), modifiedNanos(root + "/" + rel)};
  }
  ::closedir(dir);
}

inline std::map<std::string, FileSnapshot> snapshot(const std::string& root) {
  std::map<std::string, FileSnapshot> files;
  snapshotInto(root, "", &files);
  return files;
}

}  // namespace harrowix::testkit
