// The chart of days since the last call: every bucket boundary, the dates
// that count as unusable, the split into live, protected and deleted users,
// and the bars as they are drawn.
#include <gtest/gtest.h>

#include "console/console.h"
#include "report/histogram.h"
#include "report_boards.h"

namespace harrowix::testkit {
namespace {

// Checks how the report sorts users by the days since their last call and how it draws the result.
// One list of users, placed on both sides of each bucket limit, is written to a board before each
// fixture test and serves again as the expected answer. The first test compares buckets and
// counts, the second the printed bars without and with colour. Scaling is tested apart with
// made-up counts, since the board's largest bucket has only 6 users and never needs it.
const CalendarDate kToday{2026, 6, 15};

struct Placed {
  std::string lastOn;
  bool isProtected = false;
  bool deleted = false;
  Bucket bucket;
};

// The order matters: entry i here is compared with users[i] of the survey. Upper limits belong to
// their bucket, so 30 days is still kUpTo30 and 31 is kUpTo90. A new entry also changes the counts
// and bars spelled out in the drawing test.
std::vector<Placed> boundaryUsers() {
  auto ago = [](int days) { return storedDaysBefore(kToday, days); };
  return {
      {ago(-5), false, false, Bucket::kUpTo30},  // a last call after today
      {ago(0), false, false, Bucket::kUpTo30},
      {ago(30), false, false, Bucket::kUpTo30},
      {ago(31), false, false, Bucket::kUpTo90},
      {ago(31), true, false, Bucket::kUpTo90},
      {ago(90), false, false, Bucket::kUpTo90},
      {ago(91), false, false, Bucket::kUpTo180},
      {ago(91), true, true, Bucket::kUpTo180},  // deleted counts before protected
      {ago(180), false, false, Bucket::kUpTo180},
      {ago(181), false, false, Bucket::kUpTo365},
      {ago(365), false, false, Bucket::kUpTo365},
      {ago(366), false, false, Bucket::kUpTo730},
      {ago(730), false, false, Bucket::kUpTo730},
      {ago(731), false, false, Bucket::kOver730},
      {ago(731), false, true, Bucket::kOver730},
      {"", false, false, Bucket::kNoUsableDate},
      {"", true, false, Bucket::kNoUsableDate},
      {"01/15/05", false, false, Bucket::kNoUsableDate},  // a year part below 85
      {"12/31/84", false, false, Bucket::kNoUsableDate},
      {"garbage", false, false, Bucket::kNoUsableDate},
      {"01/01/85", false, false, Bucket::kNoUsableDate},  // day number 0 itself
  };
}

class ReportHistogramTest : public ::testing::Test {
 protected:
  // Runs before each fixture test, and dir is new each time, so no test sees files left by
  // another.
  void SetUp() override {
    BoardBuilder board;
    for (const Placed& p : boundaryUsers())
      board.addUser(makeUser("USER", p.lastOn, p.isProtected, p.deleted));
    board.indexAllUsers();
    board.write(dir.path());
  }
  TempDir dir;
};

TEST_F(ReportHistogramTest, EveryBoundaryFallsIntoItsBucket) {
  const BoardReport report = reportIn(dir.path(), kToday, std::nullopt);
  const std::vector<Placed> placed = boundaryUsers();
  // Fatal, since the loop below reads users[i] for each entry of placed.
  ASSERT_EQ(report.survey.users.size(), placed.size());
  Histogram expected{};
  for (size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE("last on \"" + placed[i].lastOn + "\"");
    EXPECT_EQ(bucketOf(report.survey.users[i].facts), placed[i].bucket);
    BucketCounts& c = expected[static_cast<size_t>(placed[i].bucket)];
    // Deleted is asked first, so the user at 91 days who is both protected and deleted raises only
    // deleted. Each user is thus counted once, and the three parts add up to the length of the
    // bar.
    ++(placed[i].deleted ? c.deleted : placed[i].isProtected ? c.isProtected : c.live);
  }
  for (size_t b = 0; b < kBucketCount; ++b) {
    SCOPED_TRACE(bucketLabel(static_cast<Bucket>(b)));
    EXPECT_EQ(report.histogram[b].live, expected[b].live);
    EXPECT_EQ(report.histogram[b].isProtected, expected[b].isProtected);
    EXPECT_EQ(report.histogram[b].deleted, expected[b].deleted);
  }
}

TEST_F(ReportHistogramTest, BarsCarryTheirCountsAndColourOnlyOnATerminal) {
  const ReportRun plain = runReportIn(dir.path(), {}, kToday);
  ASSERT_EQ(plain.status, 0) << plain.errors;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  // The marks are # for live, + for protected and - for deleted users. The largest bucket holds 6,
  // so each user gets one mark. The split is spelled out only where a bar has more than one kind:
  // 31-90 has users at 31 and 90 days live and one at 31 protected, hence ##+.
  const char* const lines[] = {
      "  0-30                3 ###\n",
      "  31-90               3 ##+  2 live, 1 protected\n",
      "  91-180              3 ##-  2 live, 1 deleted\n",
      "  181-365             2 ##\n",
      "  366-730             2 ##\n",
      "  over 730            2 #-  1 live, 1 deleted\n",
      "  no usable date      6 #####+  5 live, 1 protected\n",
  };
  for (const char* line : lines)
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << "\nin:\n" << plain.out;

  const ReportRun terminal = runReportIn(dir.path(), {}, kToday, true);
  ASSERT_EQ(terminal.status, 0);
  // Matches the 31-90 bar, the one with exactly two live marks followed by a protected one; each
  // part has its colour code directly before it.
  EXPECT_NE(terminal.out.find(sgrFor(colour::kLightGreen) + "##" + sgrFor(colour::kYellow) + "+"),
            std::string::npos)
      << terminal.out;
  // The output must end with the reset code, or the terminal would stay coloured after the report.
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - 4), kSgrReset);
}

TEST(ReportHistogramScaleTest, LongBarsAreScaledAndNoPartDisappears) {
  struct Case {
    BucketCounts counts;
    size_t largest, live, isProtected, deleted;
  };
  // The width is 40. With a largest bucket of 6 nothing is scaled; with 200, 100 users give 100 *
  // 40 / 200 = 20 marks. One deleted user would come to 0.2 and is raised to 1, but a count of 0
  // stays 0, so an empty bucket gets no bar.
  const Case cases[] = {
      {{3, 2, 1}, 6, 3, 2, 1},       // fits: one character per user
      {{100, 0, 1}, 200, 20, 0, 1},  // a single deleted user still shows
      {{200, 0, 0}, 200, 40, 0, 0},  // the largest bar fills the width
      {{0, 0, 0}, 200, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    const BarWidths w = scaleBar(c.counts, c.largest, 40);
    EXPECT_EQ(w.live, c.live);
    EXPECT_EQ(w.isProtected, c.isProtected);
    EXPECT_EQ(w.deleted, c.deleted);
  }
}

}  // namespace
}  // namespace harrowix::testkit
