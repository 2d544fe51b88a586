// Whole runs of the program for tests, in-process and as a process, and the
// expected texts and bytes that several run tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "support/board_builder.h"
#include "support/files.h"
#include "support/process.h"

namespace harrowix::testkit {

struct InProcessResult {
  int status = -1;
  std::string out;          // everything written to standard output
  std::string err;          // everything written to standard error
  size_t keysConsumed = 0;  // how many of the scripted keys were read
};

// Runs the program in `directory` with today fixed to `date` and `keys` as the
// operator's key presses.
InProcessResult runInProcess(const std::string& directory, const std::vector<std::string>& args,
                             const CalendarDate& date, const std::string& keys = "",
                             Env& env = posixEnv(), bool terminal = false);

// Runs harrowix-undo in `directory` the same way.
InProcessResult runUndoInProcess(const std::string& directory, const std::vector<std::string>& args,
                                 const CalendarDate& date, const std::string& keys = "",
                                 Env& env = posixEnv());

DayNumber dayNumberOfDate(const CalendarDate& date);
DateText dateTextOf(const CalendarDate& date);
// The stored last-on date `days` days before `date`.
std::string storedDaysBefore(const CalendarDate& date, int days);

// The usage text, piece by piece as the program writes it.
extern const std::string kUsageText;
// The message before the usage text for a missing or bad <days>.
extern const std::string kDaysErrorText;

// The banner as it shows when standard output is not a terminal.
std::string bannerText();
// The start-up output: banner, the threshold line, the option echoes (each
// with its line end) and the line feed that ends the start-up.
std::string startupText(int threshold, const DateText& today,
                        const std::vector<std::string>& echoes);
constexpr char kDefaultLogEcho[] = "Logging to Vellomar's SYSOP.LOG\n\r";

// A run of the built program on today's system date. `run` builds a fresh
// board relative to the date it is given and runs the program on it; when the
// date changes while it runs, it runs once more.
struct SystemDateRun {
  CalendarDate today;
  ProcessResult result;
};
SystemDateRun runOnSystemDate(const std::function<ProcessResult(const CalendarDate&)>& run);

// A user with a name and a stored last-on date.
UserSpec makeUser(const std::string& name, const std::string& lastOn, bool isProtected = false,
                  bool deleted = false);

// Log entries as they are stored (line feeds written as CR LF).
std::string colourWeededEntry(const std::string& name, int user, const DateText& date, int days);
std::string plainWeededEntry(const std::string& name, int user, const DateText& date, int days);
std::string colourNoUsersEntry(const DateText& date);
std::string plainNoUsersEntry(const DateText& date);
std::string dateProblemEntry(const DateText& date);

// Edits of expected file bytes.
void setUserDeleted(Bytes& users, int16_t user);
void setUserProtected(Bytes& users, int16_t user);
void setMailMarked(Bytes& mail, size_t record);
void clearShortMessage(Bytes& messages, size_t record);
void setUserCount(Bytes& config, int16_t count);
int16_t userCountOf(const Bytes& config);
// The index made of the whole entries at `positions` of `index`, in that order.
Bytes keepIndexEntries(const Bytes& index, const std::vector<size_t>& positions);

// The five board files of a builder as it writes them.
struct BoardBytes {
  Bytes config, users, mail, shortMessages, index;
};
BoardBytes builtBytes(const BoardBuilder& board);
// Compares the five board files under `root` with `expected`.
void expectBoardFiles(const std::string& root, const BoardBuilder& board,
                      const BoardBytes& expected);

// A board under `root` changed or left alone by a run, by its trees before
// and after: left alone means every byte and every modification time.
void expectTreeChangedOnlyIf(bool changes, const TreeState& before, const TreeState& after);

// Equal bytes, or a message with the sizes and the first differing offsets.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected);

}  // namespace harrowix::testkit
