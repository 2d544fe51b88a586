#include "calendar/day_number.h"

#include <gtest/gtest.h>

namespace harrowix {
namespace {

TEST(DayNumberTest, Smoke) {
  EXPECT_EQ(dayNumberOf(3, 1, 88), 1155);
}

}  // namespace
}  // namespace harrowix
