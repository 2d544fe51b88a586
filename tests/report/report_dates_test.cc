// Dates a person and a spreadsheet can read: the report's text puts the
// four-digit year beside each stored date, and the CSV's last column holds
// the ISO 8601 date, empty for a stored date that is no real date from 1985 on.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "report_boards.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 12, 24};

struct DateCase {
  const char* stored;
  const char* shown;  // in the report's table
  const char* iso;    // in the CSV
};

const DateCase kDates[] = {
    {"12/24/125", "12/24/125 = 2025-12-24", "2025-12-24"},
    {"2/29/124", "2/29/124 = 2024-02-29", "2024-02-29"},
    {"02/29/125", "02/29/125", ""},  // 2025 has no 29 February
    {"04/31/120", "04/31/120", ""},
    {"13/01/120", "13/01/120", ""},
    {"00/10/120", "00/10/120", ""},
    {"01/15/05", "01/15/05", ""},  // 1905
    {"12/31/84", "12/31/84", ""},
    {"1/1/85", "1/1/85 = 1985-01-01", "1985-01-01"},
    {"xx/yy/zz", "xx/yy/zz", ""},
    {"", "(empty)", ""},
};

BoardBuilder datedBoard() {
  BoardBuilder board;
  for (const DateCase& c : kDates)
    board.addUser(makeUser("USER " + std::string(c.stored), c.stored));
  board.indexAllUsers();
  return board;
}

TEST(ReportDatesTest, TheTableShowsFourDigitYearsBesideTheStoredText) {
  TempDir dir;
  datedBoard().write(dir.path());
  const ReportRun run = runReportIn(dir.path(), {"30"}, kToday);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.out.rfind("Harrowix board report for 12/24/126 = 2026-12-24 (day ", 0), 0u)
      << run.out;
  const size_t header = run.out.find("    User  Name");
  ASSERT_NE(header, std::string::npos) << run.out;
  const size_t width = run.out.find('\n', header) - header;
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.stored);
    // Every user is weeded at 30 days, so each has a line in the table.
    const std::string name = "USER " + std::string(c.stored);
    const size_t at = run.out.find("  " + name + " ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t start = run.out.rfind('\n', at) + 1;
    const std::string line = run.out.substr(start, run.out.find('\n', at) - start);
    const std::string rest = line.substr(line.find(name) + name.size());
    EXPECT_EQ(rest.substr(rest.find_first_not_of(' ')).rfind(std::string(c.shown) + " ", 0), 0u)
        << line;
    EXPECT_EQ(line.size(), width) << "the columns stay aligned: " << line;
  }
}

TEST(ReportDatesTest, TheCsvEndsWithTheIsoDate) {
  TempDir dir;
  datedBoard().write(dir.path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--csv"}, std::vector<std::string>{"--csv", "30"}}) {
    SCOPED_TRACE(args.size() == 1 ? "without <days>" : "with <days>");
    const ReportRun run = runReportIn(dir.path(), args, kToday);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.substr(line.rfind(',') + 1), "last_on_date\r");
    for (const DateCase& c : kDates) {
      SCOPED_TRACE(c.stored);
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_NE(line.find(std::string(",USER ") + c.stored + "," + c.stored + ","),
                std::string::npos)
          << line;
      EXPECT_EQ(line.substr(line.rfind(',') + 1), std::string(c.iso) + "\r");
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
