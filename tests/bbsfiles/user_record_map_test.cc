/*
 * Builds small maps from record numbers with their owning users and checks the lookups both ways:
 * from a user to records and from a record number to its state. mapOf feeds a Builder in the order
 * listed, and recordsOf turns a user's slots back into record numbers through indexAt. The slot is
 * the key to both index and state, so tests get one first and then read through it.
 */
#include "bbsfiles/user_record_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace harrowix {
namespace {

// The record numbers of the user's records.
std::vector<uint32_t> recordsOf(const UserRecordMap& map, int16_t user) {
  std::vector<uint32_t> records;
  auto [first, last] = map.slotsOf(user);
  for (auto slot = first; slot != last; ++slot)
    records.push_back(map.indexAt(*slot));
  return records;
}

struct Added {
  uint32_t index;
  std::vector<int16_t> owners;
};

// Each record's state is two bytes: its index and the index plus 100.
UserRecordMap mapOf(const std::vector<Added>& records) {
  // The size given here must match the two-byte state array passed to add.
  UserRecordMap::Builder builder(2);
  for (const Added& r : records) {
    const uint8_t state[2] = {static_cast<uint8_t>(r.index), static_cast<uint8_t>(r.index + 100)};
    builder.add(r.index, state, r.owners.data(), r.owners.size());
  }
  return builder.finish();
}

TEST(UserRecordMapTest, EachUserGetsItsRecordsInFileOrder) {
  const UserRecordMap map =
      mapOf({{0, {7}}, {1, {-1, 7}}, {3, {7, 32767}}, {4, {-32768}}, {9, {5, 7}}, {12, {-1}}});
  EXPECT_EQ(map.records(), 6u);
  EXPECT_EQ(recordsOf(map, 7), (std::vector<uint32_t>{0, 1, 3, 9}));
  EXPECT_EQ(recordsOf(map, -1), (std::vector<uint32_t>{1, 12}));
  EXPECT_EQ(recordsOf(map, 32767), (std::vector<uint32_t>{3}));
  EXPECT_EQ(recordsOf(map, -32768), (std::vector<uint32_t>{4}));
  EXPECT_EQ(recordsOf(map, 5), (std::vector<uint32_t>{9}));
  // These users lie in gaps or right beside owners: 8 follows 7, and 32766 precedes 32767.
  for (int16_t none : {int16_t{0}, int16_t{8}, int16_t{-2}, int16_t{32766}})
    EXPECT_TRUE(recordsOf(map, none).empty()) << none;
}

TEST(UserRecordMapTest, UsersOutsideTheSpanSeenHaveNoRecords) {
  const UserRecordMap empty;
  EXPECT_TRUE(recordsOf(empty, 3).empty());
  EXPECT_TRUE(recordsOf(mapOf({}), 3).empty());
  const UserRecordMap map = mapOf({{0, {10}}, {1, {12}}});
  // The owners seen are 10 and 12, so 9 and 13 lie just outside the span, while 11 is inside it
  // without records.
  for (int16_t user : {int16_t{9}, int16_t{11}, int16_t{13}, int16_t{-32768}, int16_t{32767}})
    EXPECT_TRUE(recordsOf(map, user).empty()) << user;
  EXPECT_EQ(recordsOf(map, 12), (std::vector<uint32_t>{1}));
}

// A record of two owners is kept once: a change of its state through one
// owner is what the other finds.
TEST(UserRecordMapTest, ARecordOfTwoOwnersHasOneState) {
  UserRecordMap map = mapOf({{2, {4}}, {5, {4, 6}}, {8, {6}}});
  UserRecordMap::Slot slot = 0;
  ASSERT_TRUE(map.slotOf(5, &slot));
  EXPECT_EQ(map.stateAt(slot)[0], 5);
  EXPECT_EQ(map.stateAt(slot)[1], 105);
  map.stateAt(slot)[1] = 0xEE;
  const auto [first, last] = map.slotsOf(6);
  ASSERT_EQ(last - first, 2);
  EXPECT_EQ(map.indexAt(*first), 5u);
  EXPECT_EQ(map.stateAt(*first)[1], 0xEE);
  // 0 is below the first record, 3 falls in a gap and 9 is past the last.
  for (const uint32_t missing : {0u, 3u, 9u})
    EXPECT_FALSE(map.slotOf(missing, &slot)) << missing;
  ASSERT_TRUE(map.slotOf(8, &slot));
  EXPECT_EQ(map.stateAt(slot)[0], 8);
}

}  // namespace
}  // namespace harrowix
