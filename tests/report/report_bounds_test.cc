// The report reads no more of users.dat than the run would: a file of more
// records than 16-bit user numbers can name is refused from its size before
// a byte of it is read, with the run's own stop, however large and sparse it
// is; one that grows after its size was checked stops at the first record
// past the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bbsfiles/layouts.h"
#include "report_boards.h"
#include "support/growing_env.h"
#include "support/run_helpers.h"
#include "support/spawn.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 6, 15};
// What the refusal may add to the report's peak over its usage text; reading
// a file of 2 million records took some 200 MB.
constexpr long kMostAddedKb = 32 * 1024;
const std::string kTooMany =
    "users.dat holds more than 32768 records: user numbers past 32767 would name other users; "
    "nothing was weeded\n";

void writeSmallBoard(const std::string& directory) {
  BoardBuilder board;
  board.addUser(makeUser("ACTIVE TWO", storedDaysBefore(kToday, 10)));
  board.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));
  board.addMail({2, 3}).addShortMessage({3, "for three"});
  board.indexAllUsers().userCount(2);
  board.write(directory);
}

Ended ended(std::unique_ptr<Spawned> child, long* peakKb) {
  child->closeInput();
  const int status = child->wait();
  *peakKb = child->peakResidentKb();
  return {status, child->output(), child->errors()};
}

std::unique_ptr<Spawned> spawnReport(const std::vector<std::string>& args,
                                     const std::string& directory) {
  return std::make_unique<Spawned>(HARROWIX_REPORT_BINARY, args, directory, SpawnOptions{});
}

TEST(ReportBoundsTest, AHugeSparseUserFileIsRefusedAsTheRunRefusesIt) {
  const struct {
    const char* name;
    int64_t size;
  } cases[] = {
      {"1 TiB", int64_t{1} << 40},
      {"2 million records", int64_t{2000000} * static_cast<int64_t>(user::kRecordSize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeSmallBoard(dir.path());
    ASSERT_EQ(::truncate((dir / "users.dat").c_str(), c.size), 0);

    long runKb = 0, usageKb = 0, reportKb = 0;
    const Ended run = ended(spawnHarrowix({"180", "/Y"}, dir.path()), &runKb);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "harrowix: " + kTooMany);
    ASSERT_EQ(ended(spawnReport({"--help"}, dir.path()), &usageKb).status, 0);
    const Ended report = ended(spawnReport({"180"}, dir.path()), &reportKb);
    // A stop of the report is said on standard error alone, in the run's words.
    EXPECT_EQ(report.status, 1) << report.out;
    EXPECT_EQ(report.out, "");
    EXPECT_EQ(report.err, "harrowix-report: " + kTooMany);
    EXPECT_LT(reportKb, usageKb + kMostAddedKb) << "--help alone: " << usageKb << " KiB";
  }
}

TEST(ReportBoundsTest, AUserFileThatGrowsAfterItsSizeWasCheckedStopsAtTheLimit) {
  TempDir dir;
  writeSmallBoard(dir.path());
  // Two records past the most the run takes, so the walk alone can tell.
  GrowingEnv growing("users.dat",
                     (user::kMostRecords + 2) * static_cast<int64_t>(user::kRecordSize));

  const ReportRun report = runReportIn(dir.path(), {"180"}, kToday, false, growing);

  ASSERT_TRUE(growing.grown());
  EXPECT_EQ(report.status, 1) << report.out;
  EXPECT_EQ(report.out, "");
  EXPECT_EQ(report.errors, "harrowix-report: " + kTooMany);
}

}  // namespace
}  // namespace harrowix::testkit
