// The walk over the user file reads ahead in blocks of records; a change made
// to a later record while the program waits for a key must survive that
// record's rewrite.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/run.h"
#include "bbsfiles/layouts.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/board_builder.h"
#include "support/doubles.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::BoardBuilder;
using testkit::Bytes;
using testkit::readBytes;
using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::userOffset;
using testkit::writeBytes;

// Answers Y, and before the second answer lets the test change the board.
class KeysThatEditTheBoard : public KeySource {
 public:
  explicit KeysThatEditTheBoard(std::function<void()> edit) : edit_(std::move(edit)) {}
  std::optional<unsigned char> readKey() override {
    if (++keys_ == 2) edit_();
    return 'Y';
  }

 private:
  std::function<void()> edit_;
  int keys_ = 0;
};

TEST(ReadAheadTest, ChangeMadeDuringAPromptIsNotOverwritten) {
  const CalendarDate today{2026, 12, 22};
  TempDir dir;
  BoardBuilder board;
  // The walk's first block holds all three users, so GAMMA's record is read
  // ahead of both questions.
  board.addUser(testkit::makeUser("ALPHA", testkit::storedDaysBefore(today, 400)));
  board.addUser(testkit::makeUser("BETA", testkit::storedDaysBefore(today, 300)));
  const int16_t later =
      board.addUser(testkit::makeUser("GAMMA", testkit::storedDaysBefore(today, 200)));
  board.indexAllUsers();
  board.write(dir.path());

  // While the program waits at BETA's question, another program changes a
  // byte of GAMMA's record that the weeding does not own.
  constexpr size_t kOtherByte = 1000;
  const std::string users = dir / "users.dat";
  KeysThatEditTheBoard keys([&] {
    Bytes now = readBytes(users);
    now[userOffset(later) + kOtherByte] ^= 0xFF;
    writeBytes(users, now);
  });
  FixedClock clock(today);
  StringOutput output;
  ProgramWorld world{posixEnv(), clock, output, keys};
  int status;
  {
    ScopedChdir inBoard(dir.path());
    status = runHarrowix({"180", "/A"}, world);
  }
  ASSERT_EQ(status, 0) << output.text();

  Bytes expected = board.userBytes();
  for (int16_t user : {int16_t{2}, int16_t{3}, later})
    expected[userOffset(user) + user::kStatusFlags] |= user::kDeletedBit;
  expected[userOffset(later) + kOtherByte] ^= 0xFF;
  EXPECT_EQ(readBytes(users), expected);
}

}  // namespace
}  // namespace harrowix
