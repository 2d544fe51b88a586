/*
 * Runs the program or its undo inside the test process, with a fixed date, scripted keys and
 * captured output, and builds the texts and bytes to compare the outcome with. For board files,
 * builtBytes takes the builder's bytes, the set and clear functions edit them into the expected
 * state, and expectBoardFiles reads the real files back and compares them through sameBytes. Log
 * entries are put together with plain line feeds and pass through stored as their last step.
 */
#include "support/run_helpers.h"

#include <sstream>

#include "app/banner.h"
#include "app/run.h"
#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "undo/undo_run.h"

namespace harrowix::testkit {

namespace {

bool sameDate(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A log entry with its line feeds stored as CR LF.
std::string stored(const std::string& entry) {
  // A carriage return goes in before each line feed, so "a\n" grows from 2 bytes to 3. Entries
  // must come in with bare line feeds, since an existing CR LF would end up as CR CR LF.
  std::string out;
  for (char c : entry) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

InProcessResult runInProcess(const std::string& directory, const std::vector<std::string>& args,
                             const CalendarDate& date, const std::string& keys, Env& env,
                             bool terminal) {
  FixedClock clock(date);
  StringOutput output(terminal);
  StringOutput errors;
  ScriptedKeys scripted(keys);
  ProgramWorld world{env, clock, output, scripted, &errors};
  InProcessResult result;
  {
    // The working directory belongs to the whole process, so the inner block keeps the change of
    // directory no longer than the run itself. A relative `directory` is taken from where the test
    // stood before.
    ScopedChdir inBoard(directory);
    result.status = runHarrowix(args, world);
  }
  result.out = output.text();
  result.err = errors.text();
  result.keysConsumed = scripted.consumed();
  return result;
}

InProcessResult runUndoInProcess(const std::string& directory, const std::vector<std::string>& args,
                                 const CalendarDate& date, const std::string& keys, Env& env) {
  FixedClock clock(date);
  // Undo runs are given an output that is not a terminal; unlike runInProcess, the caller has no
  // choice here.
  StringOutput output(false);
  StringOutput errors;
  ScriptedKeys scripted(keys);
  ProgramWorld world{env, clock, output, scripted, &errors};
  InProcessResult result;
  {
    ScopedChdir inBoard(directory);
    result.status = runUndo(args, world);
  }
  result.out = output.text();
  result.err = errors.text();
  result.keysConsumed = scripted.consumed();
  return result;
}

// The empty std::string at the front makes each + a string concatenation; two bare literals cannot
// be added.
const std::string kUsageText =
    std::string() + "\nUsage:  HARROWIX <days> [/V] [/A] [/L=<filename>] [/Y] [/D]\n\n" +
    "\tWhere <days> is the number of days of " + "inactivity before deletion.\n\n" +
    "\t\t/V is an optional flag which will " + "set VERBOSE mode.\n\n" +
    "\t\t/A is an optional flag which will ask " + "for confirmation\n\t\t   before weeding any " +
    "users.\n\n" + "\t\t/L=<filename> lets you specify a seperate " +
    "file to log to.\n\t\t   The default file " + "is Vellomar's SYSOP.LOG.\n\n" +
    "\t\t/Y lets Harrowix know that you want to " +
    "continue even if\n\t\t   it thinks the system date " +
    "may be wrong.  The default\n\t\t   is to stop " + "and ask for confirmation.\n\n" +
    "\t\t/D# specifies the number of days to use with " + "the internal date check.\n\n";

const std::string kDaysErrorText = "\n\rError in <days> Command Line Option\n\r";

// The year is passed as years since 1900, so 2024 goes in as 124.
DayNumber dayNumberOfDate(const CalendarDate& date) {
  return dayNumberOf(date.month, date.day, date.year - 1900);
}

// Month and day are not padded and the year counts from 1900 without wrapping at 100: 5 March 2024
// gives "3/5/124".
DateText dateTextOf(const CalendarDate& date) {
  return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
         std::to_string(date.year - 1900);
}

std::string storedDaysBefore(const CalendarDate& date, int days) {
  return storedDate(daysBefore(date, days));
}

// The text comes from showBanner itself, so a test that compares with it follows the banner's
// wording and does not pin it.
std::string bannerText() {
  StringOutput output(false);
  Console console(output);
  showBanner(console);
  return output.text();
}

std::string startupText(int threshold, const DateText& today,
                        const std::vector<std::string>& echoes) {
  std::string text = bannerText();
  text += "Weeding Users after " + std::to_string(threshold) + " days of inactivity from " + today +
          "\n\r";
  // Echoes are joined as they stand, in the order given, which must be the order the program
  // prints them in.
  for (const std::string& echo : echoes)
    text += echo;
  return text + "\n";
}

SystemDateRun runOnSystemDate(const std::function<ProcessResult(const CalendarDate&)>& run) {
  SystemClock clock;
  SystemDateRun outcome;
  // The date is read again after the run; if midnight passed in between, the expected dates may
  // not fit the output. The second attempt is kept whatever the date does, so `run` is called at
  // most twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    outcome.today = clock.localDate();
    outcome.result = run(outcome.today);
    if (sameDate(outcome.today, clock.localDate())) break;
  }
  return outcome;
}

UserSpec makeUser(const std::string& name, const std::string& lastOn, bool isProtected,
                  bool deleted) {
  UserSpec user;
  user.name = name;
  user.lastOn = lastOn;
  user.isProtected = isProtected;
  user.deleted = deleted;
  return user;
}

// Colour changes are the byte 3 followed by a value byte. The name is joined on as a string and
// not written into the literal, because a hex escape swallows the hex digits after it: "\x04"
// followed directly by "B" would be read as the one byte 0x4B.
std::string colourWeededEntry(const std::string& name, int user, const DateText& date, int days) {
  return stored("  \x03\x07>> \x03\x04" + name + " #" + std::to_string(user) +
                "\x03\x03 was \x03\x08WAXED\x03\x03 by Harrowix v.2.00 on " + date + "!  (" +
                std::to_string(days) + " days)\x03\x01\n");
}

std::string plainWeededEntry(const std::string& name, int user, const DateText& date, int days) {
  return stored("  >> " + name + " #" + std::to_string(user) + " was WAXED by Harrowix v.2.00 on " +
                date + "!  (" + std::to_string(days) + " days)\n");
}

std::string colourNoUsersEntry(const DateText& date) {
  return stored("  \x03\x07>> \x03\x03Harrowix v.2.00 Ran on " + date +
                "!  \x03\x04No users WEEDED!\x03\x01\n");
}

std::string plainNoUsersEntry(const DateText& date) {
  return stored("  >> Harrowix v.2.00 Ran on " + date + "!  No users WEEDED!\n");
}

std::string dateProblemEntry(const DateText& date) {
  return stored("\nPossible Problem with System Date - " + date + "\n\n");
}

// Only the one bit is set, so the other flags in the byte stay as they were and a second call
// changes nothing. The bytes must already hold this user's record, as the offset is not checked.
void setUserDeleted(Bytes& users, int16_t user) {
  users[userOffset(user) + user::kStatusFlags] |= user::kDeletedBit;
}

void setUserProtected(Bytes& users, int16_t user) {
  users[userOffset(user) + user::kGuardFlags] |= user::kProtectedBit;
}

void setMailMarked(Bytes& mail, size_t record) {
  mail[mailOffset(record) + mail::kStatus] |= mail::kDeletedBit;
}

// Empties the message in place: the length byte becomes 0 and the user number kNoUser. The text
// bytes stay, so an expected file still holds the old text and keeps its size.
void clearShortMessage(Bytes& messages, size_t record) {
  const size_t at = shortMessageOffset(record);
  messages[at + shortmsg::kTextLength] = 0;
  encodeInt16(&messages[at + shortmsg::kUserNumber], shortmsg::kNoUser);
}

void setUserCount(Bytes& config, int16_t count) {
  encodeInt16(&config[config::kUserCount], count);
}

int16_t userCountOf(const Bytes& config) {
  return decodeInt16(&config[config::kUserCount]);
}

// Positions count entries, not bytes: {0, 2} of a three-entry index drops the middle one. Each
// must lie inside the index, and a repeated position copies its entry again.
Bytes keepIndexEntries(const Bytes& index, const std::vector<size_t>& positions) {
  Bytes out;
  for (size_t position : positions) {
    const auto from = index.begin() + static_cast<long>(position * userindex::kRecordSize);
    out.insert(out.end(), from, from + static_cast<long>(userindex::kRecordSize));
  }
  return out;
}

// The order here must match the fields of BoardBytes. All five have the same type, so two swapped
// ones would still compile.
BoardBytes builtBytes(const BoardBuilder& board) {
  return BoardBytes{board.configBytes(), board.userBytes(), board.mailBytes(),
                    board.shortMessageBytes(), board.indexBytes()};
}

void expectBoardFiles(const std::string& root, const BoardBuilder& board,
                      const BoardBytes& expected) {
  // File names are appended to the data and mail directories without a separator, so those must
  // end in a slash or be empty. Each comparison is an EXPECT, so one differing file does not hide
  // the others.
  const std::string data = root + "/" + board.dataDir();
  EXPECT_TRUE(sameBytes(readBytes(root + "/Vellomar.dat"), expected.config)) << "Vellomar.dat";
  EXPECT_TRUE(sameBytes(readBytes(data + "users.dat"), expected.users)) << "users.dat";
  EXPECT_TRUE(sameBytes(readBytes(root + "/" + board.mailDir() + "email.hdr"), expected.mail))
      << "email.hdr";
  EXPECT_TRUE(sameBytes(readBytes(data + "shortmsg.dat"), expected.shortMessages))
      << "shortmsg.dat";
  EXPECT_TRUE(sameBytes(readBytes(data + "users.idx"), expected.index)) << "users.idx";
}

::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
  const std::vector<size_t> differ = differingOffsets(actual, expected);
  if (differ.empty()) return ::testing::AssertionSuccess();
  std::ostringstream message;
  message << "sizes " << actual.size() << " (actual) and " << expected.size()
          << " (expected); differing offsets:";
  // At most 12 offsets are printed, to keep the message readable when whole files differ; the
  // total follows when there are more.
  for (size_t i = 0; i < differ.size() && i < 12; ++i) {
    message << " " << differ[i];
    // An offset past the end of the shorter side has no pair of values to show. The casts to int
    // print the bytes as numbers, not characters.
    if (differ[i] < actual.size() && differ[i] < expected.size())
      message << " (" << int(actual[differ[i]]) << " vs " << int(expected[differ[i]]) << ")";
  }
  if (differ.size() > 12) message << " ... " << differ.size() << " in all";
  return ::testing::AssertionFailure() << message.str();
}

void expectTreeChangedOnlyIf(bool changes, const TreeState& before, const TreeState& after) {
  // A run that should change the board only has to alter the bytes; times are compared just in the
  // other case, where rewriting a file with the same content also counts as a failure.
  if (changes) {
    EXPECT_NE(after.bytes, before.bytes);
  } else {
    EXPECT_EQ(after.bytes, before.bytes) << "a byte or a file changed";
    EXPECT_EQ(after.modified, before.modified) << "a file was touched";
  }
}

}  // namespace harrowix::testkit
