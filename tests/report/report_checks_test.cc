// The list of inconsistencies: a stale index (entries to deleted users, past
// the end of users.dat, to records that are no users, twice for one user;
// users missing from it), a wrong user count and half records.
#include <gtest/gtest.h>

#include <cstdio>

#include "report/report_text.h"
#include "report_boards.h"

namespace harrowix::testkit {
namespace {

// Writes small boards into a temporary directory and checks which inconsistencies the report finds
// in them. The first test damages the index, the user count and the file lengths at once and
// compares the findings twice, as the list from reportIn and as the text from runReportIn, in the
// same order. The other two mark the limits: a sound board gives no finding, and a board with
// files absent still gets its report. Dates are counted back from a fixed day, so the results do
// not depend on the clock.
const CalendarDate kToday{2026, 6, 15};

// One row per expected problem. A kind without an index position or a user holds 0 there and the
// loop skips that comparison, while count is compared in each row. The text in line need only be
// part of the description: the row for 7000 leaves out how its sentence starts and ends.
struct Expected {
  ProblemKind kind;
  size_t position;
  int16_t user;
  int64_t count;
  const char* line;
};

TEST(ReportChecksTest, StaleIndexAndWrongCountAreListedPlainly) {
  TempDir dir;
  BoardBuilder board;
  const std::string recent = storedDaysBefore(kToday, 5);
  board.addUser(makeUser("ANNA", recent));               // 2
  board.addUser(makeUser("BERT", recent, false, true));  // 3, deleted
  board.addUser(makeUser("CARL", recent));               // 4
  board.addUser(makeUser("DORA", recent, true));         // 5, protected, not indexed
  board.addUser(makeUser("EMIL", recent, false, true));  // 6, deleted
  board.addUser(makeUser("FINN", recent));               // 7, not indexed
  // Positions count from 0. Entries 0 and 3 (users 2 and 4) are right, the others each cause one
  // problem. Users 2 to 7 lie in 8 records numbered from 0, so 8 is the first number past the end.
  // User 2 comes again at position 4, and that later entry is the one reported.
  for (int16_t entry : {2, 3, 8, 4, 2, 1, -1, 6, 7000})
    board.addIndexEntry(entry);
  // 6 is the number of users added, deleted ones included; without BERT and EMIL only 4 remain,
  // which is the mismatch expected below.
  board.userCount(6).trailingBytes("users.dat", 100).trailingBytes("users.idx", 5);
  board.write(dir.path());

  // The order is part of the test: index entries by position, then users missing from the index by
  // number, then the user count, then the remainders of users.dat and users.idx. An index entry
  // takes 39 bytes, so entry 4 starts at byte 4 * 39 = 156.
  const Expected expected[] = {
      {ProblemKind::kIndexToDeletedUser, 1, 3, 0,
       "users.idx entry 1 (byte 39) points to user 3 (BERT), who is deleted"},
      {ProblemKind::kIndexPastEnd, 2, 8, 0,
       "users.idx entry 2 (byte 78) points to user 8, past the end of users.dat "
       "(8 records)"},
      {ProblemKind::kDuplicateIndexEntry, 4, 2, 0,
       "users.idx entry 4 (byte 156) is a second entry for user 2 (ANNA)"},
      {ProblemKind::kIndexToNoUser, 5, 1, 0,
       "users.idx entry 5 (byte 195) points to 1, which is not a user"},
      {ProblemKind::kIndexToNoUser, 6, -1, 0,
       "users.idx entry 6 (byte 234) points to -1, which is not a user"},
      {ProblemKind::kIndexToDeletedUser, 7, 6, 0,
       "users.idx entry 7 (byte 273) points to user 6 (EMIL), who is deleted"},
      {ProblemKind::kIndexPastEnd, 8, 7000, 0, "points to user 7000, past the end"},
      {ProblemKind::kUserMissingFromIndex, 0, 5, 0,
       "user 5 (DORA) is not deleted but has no entry in users.idx"},
      {ProblemKind::kUserMissingFromIndex, 0, 7, 0,
       "user 7 (FINN) is not deleted but has no entry in users.idx"},
      {ProblemKind::kWrongUserCount, 0, 0, 4,
       "Vellomar.dat gives the user count 6, but 4 users are not deleted"},
      {ProblemKind::kTrailingBytes, 0, 0, 100,
       "users.dat ends with a remainder of 100 bytes, shorter than a record"},
      {ProblemKind::kTrailingBytes, 0, 0, 5,
       "users.idx ends with a remainder of 5 bytes, shorter than a record"},
  };

  const BoardReport report = reportIn(dir.path(), kToday, std::nullopt);
  // Fatal, because the loop indexes problems by the length of expected and would read past the end
  // of a shorter list.
  ASSERT_EQ(report.problems.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].line);
    const Inconsistency& p = report.problems[i];
    EXPECT_EQ(p.kind, expected[i].kind);
    if (p.kind != ProblemKind::kUserMissingFromIndex && p.kind != ProblemKind::kWrongUserCount &&
        p.kind != ProblemKind::kTrailingBytes) {
      EXPECT_EQ(p.indexPosition, expected[i].position);
    }
    if (p.kind != ProblemKind::kWrongUserCount && p.kind != ProblemKind::kTrailingBytes) {
      EXPECT_EQ(p.userNumber, expected[i].user);
    }
    EXPECT_EQ(p.count, expected[i].count);
    EXPECT_NE(describeInconsistency(p, report.survey).find(expected[i].line), std::string::npos)
        << describeInconsistency(p, report.survey);
  }

  const ReportRun text = runReportIn(dir.path(), {}, kToday);
  ASSERT_EQ(text.status, 0) << text.errors;
  const size_t section = text.out.find("Inconsistencies\n");
  ASSERT_NE(section, std::string::npos) << text.out;
  size_t at = section;
  for (const Expected& e : expected) {
    // Each search starts where the previous line was found, so a line printed too early is missed.
    // After a miss at is npos, and the lines after it fail as well; the first failure is the one
    // to look at.
    at = text.out.find(e.line, at);
    EXPECT_NE(at, std::string::npos) << "in order: " << e.line << "\n" << text.out;
  }
}

TEST(ReportChecksTest, AConsistentBoardHasNone) {
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser("ANNA", storedDaysBefore(kToday, 5)));
  board.addUser(makeUser("BERT", storedDaysBefore(kToday, 500), false, true));
  board.addUser(makeUser("CARL", ""));
  // BERT, user 3, is deleted, so he is rightly absent from both the index and the count of 2.
  // CARL's empty date is no inconsistency either.
  board.addIndexEntry(2).addIndexEntry(4).userCount(2);
  board.write(dir.path());
  const ReportRun text = runReportIn(dir.path(), {}, kToday);
  ASSERT_EQ(text.status, 0) << text.errors;
  EXPECT_NE(text.out.find("Inconsistencies\n  none found\n"), std::string::npos) << text.out;
}

TEST(ReportChecksTest, MissingOptionalFilesAreReportedNotFatal) {
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser("ANNA", storedDaysBefore(kToday, 400)));
  // Harrowix.DAT is left out when the board is written; the other three files are written first
  // and then removed, and the ASSERT on remove proves that they were there.
  board.lastRun(std::nullopt);
  board.write(dir.path());
  for (const char* name : {"users.idx", "email.hdr", "shortmsg.dat"})
    ASSERT_EQ(std::remove((dir / name).c_str()), 0);

  const ReportRun text = runReportIn(dir.path(), {"180"}, kToday);
  ASSERT_EQ(text.status, 0) << text.errors;
  for (const char* line : {"  users.idx       missing (looked for users.idx)\n",
                           "  email.hdr       missing (looked for email.hdr)\n",
                           "  shortmsg.dat    missing (looked for shortmsg.dat)\n",
                           "  Harrowix.DAT    missing (looked for Harrowix.DAT)"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  // Nothing can be said about an index that is not there.
  EXPECT_EQ(text.out.find("has no entry in users.idx"), std::string::npos);
  // Status 0 above speaks for the report, not for the run: the forecast says that the run would
  // stop, and the report itself still succeeds.
  EXPECT_NE(text.out.find("The run would stop: Harrowix.DAT is missing"), std::string::npos);
}

}  // namespace
}  // namespace harrowix::testkit
