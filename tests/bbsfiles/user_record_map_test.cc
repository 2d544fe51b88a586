#include "bbsfiles/user_record_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace harrowix {
namespace {

std::vector<uint32_t> recordsOf(const UserRecordMap& map, int16_t user) {
  auto [first, last] = map.recordsOf(user);
  return std::vector<uint32_t>(first, last);
}

TEST(UserRecordMapTest, EachUserGetsItsRecordsInFileOrder) {
  UserRecordMap::Builder builder;
  const std::pair<int16_t, uint32_t> pairs[] = {{7, 0},      {-1, 1}, {7, 2}, {32767, 3},
                                                {-32768, 4}, {7, 5},  {-1, 6}};
  for (const auto& [user, index] : pairs)
    builder.add(user, index);
  const UserRecordMap map = builder.finish();
  EXPECT_EQ(recordsOf(map, 7), (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(recordsOf(map, -1), (std::vector<uint32_t>{1, 6}));
  EXPECT_EQ(recordsOf(map, 32767), (std::vector<uint32_t>{3}));
  EXPECT_EQ(recordsOf(map, -32768), (std::vector<uint32_t>{4}));
  for (int16_t none : {int16_t{0}, int16_t{8}, int16_t{-2}, int16_t{32766}})
    EXPECT_TRUE(recordsOf(map, none).empty()) << none;
}

TEST(UserRecordMapTest, UsersOutsideTheSpanSeenHaveNoRecords) {
  UserRecordMap empty;
  EXPECT_TRUE(recordsOf(empty, 3).empty());
  UserRecordMap::Builder builder;
  builder.add(10, 0);
  builder.add(12, 1);
  const UserRecordMap map = builder.finish();
  for (int16_t user : {int16_t{9}, int16_t{11}, int16_t{13}, int16_t{-32768}, int16_t{32767}})
    EXPECT_TRUE(recordsOf(map, user).empty()) << user;
  EXPECT_EQ(recordsOf(map, 12), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace harrowix
