// While a question waits, the BBS may write into the record of the user asked
// about. The answer is carried out on the record as the file holds it then,
// decided again: a change made meanwhile survives beside the bit the answer
// sets, and a user who is no longer an unprotected, undeleted candidate is
// left as the file has it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/run.h"
#include "bbsfiles/layouts.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kTodayText[] = "3/15/126";

// Gives the keys of a text and, before the key numbered `editAt` (from 1),
// lets the test change users.dat as another program would.
class KeysThatEditTheUsers : public KeySource {
 public:
  KeysThatEditTheUsers(std::string keys, size_t editAt, std::function<void()> edit)
      : keys_(std::move(keys)), editAt_(editAt), edit_(std::move(edit)) {}
  std::optional<unsigned char> readKey() override {
    if (++asked_ == editAt_) edit_();
    if (asked_ > keys_.size()) return std::nullopt;
    return static_cast<unsigned char>(keys_[asked_ - 1]);
  }

 private:
  std::string keys_;
  size_t editAt_;
  std::function<void()> edit_;
  size_t asked_ = 0;
};

// A byte of ADA's record that the weeding does not own.
constexpr size_t kOtherByte = 1000;

void changeOtherByte(Bytes& users) {
  users[userOffset(2) + kOtherByte] ^= 0xFF;
}

void setLastOnToday(Bytes& users) {
  const std::string today = storedDaysBefore(kToday, 0);
  const size_t at = userOffset(2) + user::kLastOnDate;
  users[at] = static_cast<uint8_t>(today.size());
  std::copy(today.begin(), today.end(), users.begin() + static_cast<long>(at + 1));
}

TEST(AskedRecordTest, TheAnswerIsCarriedOutOnTheRecordAsTheFileHoldsItThen) {
  const std::string weedAda = "\n\rWeed ADA #2? (400 days) [Y/n] ";
  const std::string protectAda = "\n\rSet ADA's protection from deletion flag? [y/N] ";
  const std::string none = "\n\rNo users WEEDED!\n\r";
  struct Case {
    const char* label;
    const char* keys;
    size_t editAt;  // the key before which the record changes
    std::function<void(Bytes&)> edit;
    std::string shown;  // ADA's lines and the summary
    bool weeded;        // the answer's bit set on the changed record
    bool protectedNow;
  };
  const Case cases[] = {
      {"changed at the weed question, weeded", "y", 1, changeOtherByte,
       weedAda + "Y\n" + "ADA #2... WAXED!\n\r" + "\n\r1 user(s) WEEDED!\n\r", true, false},
      {"changed at the protection question, protected", "nY", 2, changeOtherByte,
       weedAda + "N" + protectAda + "Y\n\n" + "ADA #2... Protected!\n\r" + none, false, true},
      {"changed at the protection question, saved", "nn", 2, changeOtherByte,
       weedAda + "N" + protectAda + "N\n\n" + "ADA #2... SAVED!\n\r" + none, false, false},
      {"protected meanwhile, then Y", "y", 1,
       [](Bytes& u) { u[userOffset(2) + user::kGuardFlags] |= user::kProtectedBit; },
       weedAda + "Y\n" + "ADA #2... Protected!\n\r" + none, false, false},
      {"deleted meanwhile, then Y", "y", 1,
       [](Bytes& u) { u[userOffset(2) + user::kStatusFlags] |= user::kDeletedBit; },
       weedAda + "Y\n" + none, false, false},
      {"deleted meanwhile, then N and Y", "nY", 2,
       [](Bytes& u) { u[userOffset(2) + user::kStatusFlags] |= user::kDeletedBit; },
       weedAda + "N" + protectAda + "Y\n\n" + none, false, false},
      {"called meanwhile, then Y", "y", 1, setLastOnToday, weedAda + "Y\n" + none, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    BoardBuilder board;
    board.userCount(2);
    board.addUser(makeUser("ADA", storedDaysBefore(kToday, 400)));  // 2
    board.addUser(makeUser("BEN", storedDaysBefore(kToday, 10)));   // 3
    board.addMail({2, 3}).addShortMessage({2, "for ada"}).indexAllUsers();
    board.write(dir.path());
    const std::string usersPath = dir / "users.dat";
    Bytes changed = board.userBytes();
    c.edit(changed);
    KeysThatEditTheUsers keys(c.keys, c.editAt, [&] { writeBytes(usersPath, changed); });
    FixedClock clock(kToday);
    StringOutput output;
    ProgramWorld world{posixEnv(), clock, output, keys};
    int status;
    {
      ScopedChdir inBoard(dir.path());
      status = runHarrowix({"180", "/A"}, world);
    }

    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.text(),
              startupText(180, kTodayText, {"Ask Before Delete\n\r", kDefaultLogEcho}) + c.shown);
    BoardBytes expected = builtBytes(board);
    expected.users = changed;
    if (c.weeded) {
      setUserDeleted(expected.users, 2);
      setMailMarked(expected.mail, 0);
      clearShortMessage(expected.shortMessages, 0);
      expected.index = keepIndexEntries(expected.index, {1});
      setUserCount(expected.config, 1);
    }
    if (c.protectedNow) setUserProtected(expected.users, 2);
    expectBoardFiles(dir.path(), board, expected);
  }
}

}  // namespace
}  // namespace harrowix::testkit
