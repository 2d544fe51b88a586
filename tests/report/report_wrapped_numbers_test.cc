// A user file of more than 65536 records: user numbers are 16-bit, so record
// 65535 is user -1 and record 65538 is user 2 a second time. The report must
// say what the run really does to such a board.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

#include "bbsfiles/layouts.h"
#include "report/run_forecast.h"
#include "report_boards.h"

namespace harrowix::testkit {
namespace {

constexpr CalendarDate kToday{2026, 6, 15};
constexpr size_t kMinusOneRecord = user::kUserNumbers - 1;   // user number -1
constexpr size_t kSecondTwoRecord = user::kUserNumbers + 2;  // user number 2 again

std::set<size_t> changedRecords(const Bytes& before, const Bytes& after, size_t recordSize) {
  std::set<size_t> records;
  for (size_t offset : differingOffsets(before, after))
    records.insert(offset / recordSize);
  return records;
}

template <typename T>
std::set<size_t> asSet(const std::vector<T>& values) {
  return std::set<size_t>(values.begin(), values.end());
}

const SurveyedUser* weededAt(const RunForecast& f, int16_t number, const std::string& lastOn) {
  for (const SurveyedUser& u : f.weeded) {
    if (u.number == number && u.facts.lastOnDate == lastOn) return &u;
  }
  return nullptr;
}

// One board for the whole suite: it is large, so it is written once, the
// report is made, and then harrowix 180 /Y runs on it (the report changes
// nothing, as its own tests show).
class WrappedUserNumbersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    board_ = new BoardBuilder;
    BoardBuilder& b = *board_;
    b.addUser(makeUser("ACTIVE TWO", storedDaysBefore(kToday, 10)));  // 2, kept
    b.addUser(makeUser("GONE", storedDaysBefore(kToday, 400)));       // template, see below
    b.addMail({2, -1}).addMail({-1, -1}).addMail({7, 8});
    b.addShortMessage({-1, "free slot with old text"})
        .addShortMessage({-1, "another free slot"})
        .addShortMessage({2, "for user two"})
        .addShortMessage({9, "for nobody here"});
    b.indexAllUsers();
    b.addIndexEntry(-1);
    b.userCount(100);
    b.write(dir_->path());

    // users.dat: records 0 to 2 as built, every further record a copy of the
    // active user, except record 65535 (user -1) and record 65538 (user 2
    // again), copies of the long-gone user.
    const std::string path = *dir_ / (b.dataDir() + "users.dat");
    before_ = new BoardBytes(builtBytes(b));
    const Bytes& users = before_->users;
    const uint8_t* active = users.data() + userOffset(2);
    const uint8_t* gone = users.data() + userOffset(3);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(users.data(), 1, userOffset(3), out), userOffset(3));
    for (size_t record = 3; record <= kSecondTwoRecord; ++record) {
      const bool old = record == kMinusOneRecord || record == kSecondTwoRecord;
      ASSERT_EQ(std::fwrite(old ? gone : active, 1, user::kRecordSize, out), user::kRecordSize);
    }
    ASSERT_EQ(std::fclose(out), 0);

    report_ = new BoardReport(reportIn(dir_->path(), kToday, 180));
    run_ = new InProcessResult(runInProcess(dir_->path(), {"180", "/Y"}, kToday));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete report_;
    delete before_;
    delete board_;
    delete dir_;
  }

  static TempDir* dir_;
  static BoardBuilder* board_;
  static BoardBytes* before_;
  static BoardReport* report_;
  static InProcessResult* run_;
};

TempDir* WrappedUserNumbersTest::dir_ = nullptr;
BoardBuilder* WrappedUserNumbersTest::board_ = nullptr;
BoardBytes* WrappedUserNumbersTest::before_ = nullptr;
BoardReport* WrappedUserNumbersTest::report_ = nullptr;
InProcessResult* WrappedUserNumbersTest::run_ = nullptr;

// Weeding user -1 marks the mail naming -1 and empties the short messages
// "for no user": the run matches -1 like any other number.
TEST_F(WrappedUserNumbersTest, TheMailAndShortMessagesOfUserMinusOneAreForecast) {
  ASSERT_EQ(run_->status, 0) << run_->out;
  ASSERT_TRUE(report_->forecast.has_value());
  const RunForecast& f = *report_->forecast;
  ASSERT_EQ(f.stop, RunStop::kNone);
  ASSERT_NE(weededAt(f, -1, storedDaysBefore(kToday, 400)), nullptr);
  ASSERT_NE(run_->out.find("GONE #-1... WAXED!"), std::string::npos) << run_->out;

  const Bytes mail = readBytes(*dir_ / (board_->mailDir() + "email.hdr"));
  const Bytes messages = readBytes(*dir_ / (board_->dataDir() + "shortmsg.dat"));
  // The run's changes, checked against the builder's bytes: mail 0 and 1
  // marked, short messages 0 to 2 emptied.
  Bytes expectedMail = before_->mail;
  setMailMarked(expectedMail, 0);
  setMailMarked(expectedMail, 1);
  ASSERT_TRUE(sameBytes(mail, expectedMail));
  Bytes expectedMessages = before_->shortMessages;
  for (size_t s : {0, 1, 2})
    clearShortMessage(expectedMessages, s);
  ASSERT_TRUE(sameBytes(messages, expectedMessages));

  EXPECT_EQ(asSet(f.changedMail), changedRecords(before_->mail, mail, mail::kRecordSize));
  EXPECT_EQ(asSet(f.changedShortMessages),
            changedRecords(before_->shortMessages, messages, shortmsg::kRecordSize));
}

TEST_F(WrappedUserNumbersTest, TheRecordCountsOfUserMinusOneAreWhatTheRunRewrites) {
  ASSERT_TRUE(report_->forecast.has_value());
  const SurveyedUser* minusOne = weededAt(*report_->forecast, -1, storedDaysBefore(kToday, 400));
  ASSERT_NE(minusOne, nullptr);
  EXPECT_EQ(minusOne->mailHeaders, 2u) << "mail {2, -1} and {-1, -1}";
  EXPECT_EQ(minusOne->shortMessages, 2u) << "the two short messages for -1";
}

// The second user numbered 2 has the same mail and short messages as the
// first: the run's cleanup for that number rewrites them again.
TEST_F(WrappedUserNumbersTest, TheRecordCountsOfASecondUserTwoAreWhatTheRunRewrites) {
  ASSERT_TRUE(report_->forecast.has_value());
  const SurveyedUser* second = weededAt(*report_->forecast, 2, storedDaysBefore(kToday, 400));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(run_->out.find("GONE #2... WAXED!"), std::string::npos) << run_->out;
  EXPECT_EQ(second->mailHeaders, 1u) << "mail {2, -1}";
  EXPECT_EQ(second->shortMessages, 1u) << "the short message for user 2";
}

}  // namespace
}  // namespace harrowix::testkit
