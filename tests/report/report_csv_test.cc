// The CSV form of the report: RFC 4180 quoting of names with commas and
// quotes, one line per examined user, the verdict only with <days>.
#include "report/report_csv.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "report_boards.h"

namespace harrowix::testkit {
namespace {

// Each case pairs a text with the exact field csvField must give. A comma, a double quote, CR or
// LF forces enclosing quotes, and inner quotes are doubled, so a lone quote becomes four. An empty
// text and outer spaces stay as they are.
TEST(ReportCsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"ANNA BELL", "ANNA BELL"},
      {"", ""},
      {"SMITH, JOHN", "\"SMITH, JOHN\""},
      {"THE \"DOC\"", "\"THE \"\"DOC\"\"\""},
      {"\"", "\"\"\"\""},
      {"A,\"B\",C", "\"A,\"\"B\"\",C\""},
      {"TWO\r\nLINES", "\"TWO\r\nLINES\""},
      {"LINE\nFEED", "\"LINE\nFEED\""},
      {" SPACED ", " SPACED "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csvField(c.text), c.field);
  }
}

// A text that a spreadsheet would take for a formula gets a leading "'";
// numbers are fields as they are.
TEST(ReportCsvTest, BoardTextsNeverBecomeFormulas) {
  struct Case {
    const char* text;
    const char* value;
  };
  // Only the first character decides: "A=B" passes unchanged. csvText does no quoting either, as
  // the quotes in the first case stay single; that is left to a later step.
  const Case cases[] = {
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"A=B", "A=B"},
      {"", ""},
      {"'QUOTED", "'QUOTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csvText(c.text), c.value);
  }

  const CalendarDate today{2026, 6, 15};
  TempDir dir;
  BoardBuilder board;
  // The stored date starts with a minus sign, so the date column is tested for the apostrophe as
  // well as the name.
  board.addUser(makeUser("=CMD|' /C calc'!A0", "-1/01/126"));
  board.addUser(makeUser("@ANNA, SMITH", storedDaysBefore(today, 10)));
  board.indexAllUsers();
  board.write(dir.path());
  const ReportRun csv = runReportIn(dir.path(), {"--csv"}, today);
  ASSERT_EQ(csv.status, 0) << csv.errors;
  EXPECT_NE(csv.out.find("\r\n2,'=CMD|' /C calc'!A0,'-1/01/126,"), std::string::npos) << csv.out;
  // The apostrophe stands inside the quotes, so it is added before the field is quoted for its
  // comma. The 10 days stay a bare number.
  EXPECT_NE(csv.out.find("\r\n3,\"'@ANNA, SMITH\"," + storedDaysBefore(today, 10) + ",10,"),
            std::string::npos)
      << csv.out;
}

TEST(ReportCsvTest, OneLinePerUserWithCountsAndVerdicts) {
  const CalendarDate today{2026, 6, 15};
  TempDir dir;
  BoardBuilder board;
  const std::string old = storedDaysBefore(today, 400);
  board.addUser(makeUser("SMITH, JOHN", old));                          // 2
  board.addUser(makeUser("THE \"DOC\"", storedDaysBefore(today, 10)));  // 3
  board.addUser(makeUser("KEEPER", old, true));                         // 4
  board.addUser(makeUser("GONE", old, false, true));                    // 5
  // A hex escape takes in every hex digit that follows. It ends after 81 only because L is not
  // one; a letter from A to F there would need a split literal.
  board.addUser(makeUser("M\x81LLER\x07", ""));  // 6: code page 437 and a bell
  // A header counts once for each user it names: {2, 3} and {2, 2} give user 2 two, not three, and
  // user 3 one.
  board.addMail({2, 3}).addMail({2, 2}).addMail({4, 5, true});
  board.addShortMessage({2, "hi"}).addShortMessage({6, "x"}).addShortMessage({-1, ""});
  board.indexAllUsers();
  board.write(dir.path());

  // An empty date counts as day 0, so user 6 has been away for today's whole day number.
  const std::string days = std::to_string(dayNumberOfDate(today));
  const std::string oldIso = isoDate(daysBefore(today, 400));
  const std::string recentIso = isoDate(daysBefore(today, 10));
  const ReportRun withDays = runReportIn(dir.path(), {"--csv", "180"}, today);
  ASSERT_EQ(withDays.status, 0) << withDays.errors;
  // Comparing the whole output also fixes row order and line ends. Users 4 and 5 are 400 days old
  // too, yet their flags outrank "weed".
  EXPECT_EQ(withDays.out,
            "number,name,last_on,days,protected,deleted,mail_headers,short_messages,verdict,"
            "last_on_date\r\n"
            "2,\"SMITH, JOHN\"," +
                old + ",400,no,no,2,1,weed," + oldIso +
                "\r\n"
                "3,\"THE \"\"DOC\"\"\"," +
                storedDaysBefore(today, 10) + ",10,no,no,1,0,keep," + recentIso +
                "\r\n"
                "4,KEEPER," +
                old + ",400,yes,no,1,0,protected," + oldIso +
                "\r\n"
                "5,GONE," +
                old + ",400,no,yes,1,0,deleted," + oldIso +
                "\r\n"
                "6,M\xc3\xbcLLER?,," +
                days + ",no,no,0,1,weed,\r\n");

  // Without a threshold the verdict column is gone from header and rows alike, so last_on_date
  // follows short_messages directly.
  const ReportRun without = runReportIn(dir.path(), {"--csv"}, today);
  ASSERT_EQ(without.status, 0);
  EXPECT_EQ(without.out.substr(0, without.out.find("\r\n")),
            "number,name,last_on,days,protected,deleted,mail_headers,short_messages,last_on_date");
  EXPECT_EQ(without.out.find("weed"), std::string::npos);
  EXPECT_NE(without.out.find("\r\n2,\"SMITH, JOHN\"," + old + ",400,no,no,2,1," + oldIso + "\r\n"),
            std::string::npos)
      << without.out;
}

}  // namespace
}  // namespace harrowix::testkit
