#include "weeding/user_facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/board_builder.h"
#include "support/files.h"

namespace harrowix {
namespace {

using testkit::Bytes;
using testkit::fillerByte;

// 1 January 1992 from the last-on text "01/01/92", and 100 days later.
constexpr int32_t kMonth = 1, kDay = 1, kYy = 92;

struct FactsCase {
  const char* what;
  uint8_t nameLength;
  uint8_t dateLength;
  uint8_t guardFlags;
  uint8_t statusFlags;
  size_t nameChars;  // expected: the characters after the length byte
  size_t dateChars;
  bool isProtected;
  bool deleted;
};

// A user record of filler with the fields of `c`: the name's characters are
// "A", "B", ... and the last-on text "01/01/92" followed by filler.
Bytes recordOf(const FactsCase& c) {
  Bytes record(user::kRecordSize);
  for (size_t i = 0; i < record.size(); ++i)
    record[i] = fillerByte(21, i);
  for (size_t i = 0; i < user::kNameFieldSize - 1; ++i)
    record[user::kName + 1 + i] = static_cast<uint8_t>('A' + i % 26);
  const std::string date = "01/01/92";
  std::copy(date.begin(), date.end(), record.begin() + user::kLastOnDate + 1);
  record[user::kName] = c.nameLength;
  record[user::kLastOnDate] = c.dateLength;
  record[user::kGuardFlags] = c.guardFlags;
  record[user::kStatusFlags] = c.statusFlags;
  return record;
}

std::string bytesText(const Bytes& record, size_t from, size_t n) {
  return std::string(reinterpret_cast<const char*>(record.data()) + from, n);
}

// The decision's facts come from the record's first kFactsBytes alone: those
// bytes on their own (a buffer that ends there, so reading further is caught
// by the address checker) give the same facts as the whole record, also for
// texts of the longest length a signed length byte gives.
TEST(UserFactsTest, FactsComeFromTheFirstBytesOfTheRecordAlone) {
  const FactsCase cases[] = {
      {"a plain user", 5, 8, 0x00, 0x00, 5, 8, false, false},
      {"protected and deleted among other bits", 5, 8, 0x80 | 0x15, 0x02 | 0x41, 5, 8, true, true},
      {"other bits only", 5, 8, 0x7F, 0xFD, 5, 8, false, false},
      {"empty texts", 0, 0, 0x80, 0x00, 0, 0, true, false},
      {"longest texts", 127, 127, 0x00, 0x02, 127, 127, false, true},
      {"negative lengths", 128, 255, 0x00, 0x00, 0, 0, false, false},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes whole = recordOf(c);
    const Bytes firstBytes(whole.begin(), whole.begin() + user::kFactsBytes);
    const DayNumber today = dayNumberOf(kMonth, kDay, kYy) + 100;
    const std::string name = bytesText(whole, user::kName + 1, c.nameChars);
    const std::string date = bytesText(whole, user::kLastOnDate + 1, c.dateChars);
    if (c.nameChars == 5) {
      EXPECT_EQ(name, "ABCDE");
    }
    for (const Bytes* record : {&whole, &firstBytes}) {
      const UserFacts facts = readUserFacts(*record, today);
      EXPECT_EQ(facts.name, name);
      EXPECT_EQ(facts.lastOnDate, date);
      EXPECT_EQ(facts.isProtected, c.isProtected);
      EXPECT_EQ(facts.deleted, c.deleted);
      if (date == "01/01/92") {
        EXPECT_EQ(facts.inactivityDays, 100);
      }
    }
  }
}

}  // namespace
}  // namespace harrowix
