// harrowix-report --json: one document a strict parser reads, with the same
// users, counts and verdicts as the CSV, names decoded from code page 437,
// numbers as numbers and dates also as ISO 8601.
#include "report/report_json.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "report_boards.h"
#include "support/json_check.h"

namespace harrowix::testkit {
namespace {

// Builds five users, one for each verdict plus an unusable date, and checks the report by querying
// the parsed document instead of comparing its text, so layout and key order are free to change.
TEST(ReportJsonTest, UsersCountsAndVerdicts) {
  const CalendarDate today{2026, 6, 15};
  TempDir dir;
  BoardBuilder board;
  const std::string old = storedDaysBefore(today, 400);
  board.addUser(makeUser("SMITH, JOHN", old));                            // 2
  // The quote and the backslash both need escaping in JSON; a missed escape would break the parse
  // or change the name.
  board.addUser(makeUser("THE \"DOC\"\\", storedDaysBefore(today, 10)));  // 3
  board.addUser(makeUser("KEEPER", old, true));                           // 4
  board.addUser(makeUser("GONE", old, false, true));                      // 5
  board.addUser(makeUser("M\x81LLER\x07", "xx/yy/zz"));                   // 6
  board.addMail({2, 3}).addMail({2, 2}).addMail({4, 5, true});
  board.addShortMessage({2, "hi"}).addShortMessage({6, "x"});
  board.indexAllUsers();
  board.write(dir.path());

  const ReportRun run = runReportIn(dir.path(), {"--json", "180"}, today);
  ASSERT_EQ(run.status, 0) << run.errors;
  const ProcessResult users = queryJson(
      run.out,
      "'\\n'.join(json.dumps([u['number'], u['name'], u['last_on'], u['last_on_date'], u['days'], "
      "u['protected'], u['deleted'], u['mail_headers'], u['short_messages'], u['verdict']]) "
      "for u in d['users'])");
  ASSERT_EQ(users.status, 0) << users.err << run.out;
  const std::string oldIso = isoDate(daysBefore(today, 400));
  const std::string days = std::to_string(dayNumberOfDate(today));
  // User 6 keeps the bell as U+0007, where the CSV puts a question mark, and its unusable date
  // gives null while the days count from day 0.
  EXPECT_EQ(users.out, "[2, \"SMITH, JOHN\", \"" + old + "\", \"" + oldIso +
                           "\", 400, false, false, 2, 1, \"weed\"]\n"
                           "[3, \"THE \\\"DOC\\\"\\\\\", \"" +
                           storedDaysBefore(today, 10) + "\", \"" + isoDate(daysBefore(today, 10)) +
                           "\", 10, false, false, 1, 0, \"keep\"]\n"
                           "[4, \"KEEPER\", \"" +
                           old + "\", \"" + oldIso +
                           "\", 400, true, false, 1, 0, \"protected\"]\n"
                           "[5, \"GONE\", \"" +
                           old + "\", \"" + oldIso +
                           "\", 400, false, true, 1, 0, \"deleted\"]\n"
                           "[6, \"M\\u00fcLLER\\u0007\", \"xx/yy/zz\", null, " +
                           days + ", false, false, 0, 1, \"weed\"]\n");

  // This list is printed in Python's own form, hence single quotes and False. User 3, at 10 days,
  // is in none of the three forecast lists; user 4 is spared as protected and user 5 passed over
  // as deleted.
  const ProcessResult board_facts =
      queryJson(run.out,
                "[d['format'], d['today'], d['today_date'], d['user_count'], d['locked'], "
                "d['forecast']['threshold'], d['forecast']['weeded'], d['forecast']['spared'], "
                "d['forecast']['passed_over'], d['forecast']['stops']]");
  ASSERT_EQ(board_facts.status, 0) << board_facts.err;
  EXPECT_EQ(board_facts.out, "[1, " + std::to_string(dayNumberOfDate(today)) + ", '" +
                                 isoDate(today) + "', 5, False, 180, [2, 6], [4], [5], False]\n");

  // Without <days>: no verdicts, and no forecast.
  const ReportRun plain = runReportIn(dir.path(), {"--json"}, today);
  ASSERT_EQ(plain.status, 0) << plain.errors;
  // The forecast key must be present and null, since indexing a missing key would fail the query,
  // while the verdict key must be absent from each user.
  const ProcessResult bare =
      queryJson(plain.out, "[d['forecast'], any('verdict' in u for u in d['users'])]");
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, "[None, False]\n");
}

// Stored names in code page 437 come out as the Unicode characters DOS
// showed for them.
TEST(ReportJsonTest, HighBytesOfNamesAreDecoded) {
  struct High {
    char stored;
    // Written as Python's hex() prints it, in lower case without leading zeros, because the two
    // are compared as text.
    const char* codePoint;
  };
  const High table[] = {
      {'\x80', "0xc7"},   {'\x8e', "0xc4"},   {'\x94', "0xf6"},   {'\x9e', "0x20a7"},
      {'\xa8', "0xbf"},   {'\xb0', "0x2591"}, {'\xc9', "0x2554"}, {'\xdb', "0x2588"},
      {'\xe1', "0xdf"},   {'\xe3', "0x3c0"},  {'\xf8', "0xb0"},   {'\xfb', "0x221a"},
      {'\xfe', "0x25a0"}, {'\xff', "0xa0"},
  };
  const CalendarDate today{2026, 6, 15};
  TempDir dir;
  BoardBuilder board;
  for (const High& h : table)
    board.addUser(makeUser(std::string("A") + h.stored, storedDaysBefore(today, 3)));
  board.indexAllUsers();
  board.write(dir.path());
  const ReportRun run = runReportIn(dir.path(), {"--json"}, today);
  ASSERT_EQ(run.status, 0) << run.errors;
  // Each name must decode to exactly two characters. One that became longer, such as a byte turned
  // into several, is filtered out and leaves the list short. Users come in the order they were
  // added, which is the table's order.
  const ProcessResult names = queryJson(run.out,
                                        "' '.join(hex(ord(u['name'][1])) for u in d['users'] "
                                        "if len(u['name']) == 2 and u['name'][0] == 'A')");
  ASSERT_EQ(names.status, 0) << names.err;
  std::string expected;
  for (const High& h : table)
    expected += (expected.empty() ? "" : " ") + std::string(h.codePoint);
  EXPECT_EQ(names.out, expected + "\n");
}

// The directory holds no board, yet the message is about the options, so the clash is found
// without needing one.
TEST(ReportJsonTest, NotWithCsv) {
  TempDir dir;
  const ReportRun run = runReportIn(dir.path(), {"--json", "--csv"}, CalendarDate{2026, 6, 15});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("--csv and --json cannot be given together"), std::string::npos)
      << run.errors;
  // No opening brace on standard output means not even the start of a document was written before
  // the refusal.
  EXPECT_EQ(run.out.find('{'), std::string::npos) << run.out;
}

}  // namespace
}  // namespace harrowix::testkit
