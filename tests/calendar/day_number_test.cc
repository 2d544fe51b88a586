#include "calendar/day_number.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>

#include "calendar/clock.h"
#include "support/doubles.h"

namespace harrowix {
namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt32 = std::numeric_limits<int32_t>::min();

struct DayCase {
  int32_t month;
  int32_t day;
  int32_t yy;
  int expected;
  const char* why;
};

TEST(DayNumberTest, DayNumbersOfDates) {
  const DayCase cases[] = {
      {1, 1, 85, 0, "the first day"},
      {1, 2, 85, 1, "the second day"},
      {1, 31, 85, 30, "end of January"},
      {2, 1, 85, 31, "January contributes 31"},
      {2, 28, 85, 58, "end of a plain February"},
      {3, 1, 85, 59, "1985 is not a leap year"},
      {4, 1, 85, 90, "January to March contribute 31 + 28 + 31"},
      {12, 31, 85, 364, "last day of 1985"},
      {1, 1, 86, 365, "year boundary"},
      {2, 29, 88, 1154, "leap day of 1988"},
      {3, 1, 88, 1155, "1985 to 1987 give 1095, January and a leap February 60"},
      {12, 31, 88, 1460, "1988 has 366 days"},
      {1, 1, 89, 1461, "after a leap year"},
      {2, 29, 96, 4076, "leap day of 1996"},
      {3, 1, 96, 4077, "after the leap day of 1996"},
      {12, 31, 99, 5477, "last day of 1999"},
      {1, 1, 100, 5478, "2000 is reached by adding 1900 to 100"},
      {2, 29, 100, 5537, "2000 is a leap year (divisible by 400)"},
      {3, 1, 100, 5538, "after the leap day of 2000"},
      {1, 1, 101, 5844, "2000 has 366 days"},
      {1, 1, 105, 7305, "a three-digit yy"},
      {12, 1, 126, 15309, "a stored date such as 12/01/126"},
      {1, 1, 174, 32507, "near the top of 16 bits"},
      {12, 31, 174, -32665, "32871 held in 16 bits"},
      {2, 28, 200, -23475, "42061 held in 16 bits"},
      {3, 1, 200, -23474, "2100 is not a leap year: one day after 28 February"},
      // Years before 1985 give 0 whatever month and day are.
      {6, 15, 84, 0, "15 June 1984"},
      {12, 31, 84, 0, "the day before the first day"},
      {1, 15, 5, 0, "stored 01/15/05 is 1905"},
      {0, 0, 0, 0, "an empty stored date"},
      {13, 40, 84, 0, "out-of-range parts before 1985"},
      {5, 5, -1900, 0, "year 0"},
      {7, 7, kMinInt32, 0, "the lowest yy"},
      // Day 0 is the day before the first of the month.
      {1, 0, 86, 364, "day 0 of January 1986"},
      {3, 0, 88, 1154, "day 0 of March 1988 is the leap day"},
      {1, 0, 85, -1, "day 0 of the first month"},
      {2, 40, 85, 70, "days beyond the month run on"},
      // Month 0 and 1 add no month lengths.
      {0, 1, 86, 365, "month 0"},
      {0, 5, 86, 369, "month 0 with a day"},
      {-3, 1, 86, 365, "negative month"},
      // Months 13 and above add exactly the twelve months of their year.
      {13, 1, 85, 365, "month 13 of 1985"},
      {13, 1, 88, 1461, "month 13 of a leap year"},
      {14, 1, 88, 1461, "month 14 adds nothing more than month 13"},
      {99, 1, 88, 1461, "month 99"},
      {kMaxInt32, 1, 88, 1461, "the highest month"},
      // A huge day is converted whole and held in 16 bits.
      {1, kMaxInt32, 85, -2, "2147483646 held in 16 bits"},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + "/" +
                 std::to_string(c.yy) + ": " + c.why);
    EXPECT_EQ(dayNumberOf(c.month, c.day, c.yy), c.expected);
  }
}

// The first of each month comes the length of the month before after the
// first of that month, in plain years and leap years alike, up to month 13.
TEST(DayNumberTest, EachMonthStartsTheLengthOfThePreviousOneLater) {
  for (const int32_t yy : {85, 88, 100, 200}) {
    for (int32_t month = 1; month <= 12; ++month) {
      SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(yy));
      EXPECT_EQ(exactDayNumberOf(month + 1, 1, yy) - exactDayNumberOf(month, 1, yy),
                daysInMonth(month, yy + 1900));
    }
  }
}

TEST(DayNumberTest, HugeYearsAndMonthsAreExactAndFast) {
  const auto start = std::chrono::steady_clock::now();
  // 1 January of the year 2147485547, held in 16 bits.
  EXPECT_EQ(dayNumberOf(1, 1, kMaxInt32), -15683);
  EXPECT_EQ(dayNumberOf(3, 1, kMaxInt32), -15624);
  // Four hundred years always hold 146097 days, 15025 modulo 65536.
  EXPECT_EQ(
      static_cast<uint16_t>(dayNumberOf(1, 1, kMaxInt32) - dayNumberOf(1, 1, kMaxInt32 - 400)),
      15025);
  EXPECT_EQ(dayNumberOf(1, 1, kMaxInt32 - 400), -30708);
  // The highest month adds the 365 days of that (plain) year and no more.
  EXPECT_EQ(dayNumberOf(kMaxInt32, 1, kMaxInt32), -15683 + 365);
  // The lowest month has no month before it: forming "month - 1" must not overflow.
  EXPECT_EQ(dayNumberOf(INT32_MIN, 1, 90), dayNumberOf(1, 1, 90));
  // Summing the years one by one would take far longer than this.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(DayNumberTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(isLeapYear(1988));
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_TRUE(isLeapYear(2400));
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_FALSE(isLeapYear(2100));
  EXPECT_FALSE(isLeapYear(1985));
  EXPECT_FALSE(isLeapYear(1990));

  const int plain[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    EXPECT_EQ(daysInMonth(month, 1985), plain[month - 1]);
    EXPECT_EQ(daysInMonth(month, 1900), plain[month - 1]);
    EXPECT_EQ(daysInMonth(month, 2000), month == 2 ? 29 : plain[month - 1]);
  }
}

TEST(DayNumberTest, DateText) {
  EXPECT_EQ(formatDateText(3, 5, 1992), "3/5/92");
  EXPECT_EQ(formatDateText(12, 31, 1999), "12/31/99");
  EXPECT_EQ(formatDateText(1, 1, 2005), "1/1/105");
  EXPECT_EQ(formatDateText(10, 10, 2010), "10/10/110");
  EXPECT_EQ(formatDateText(1, 1, 1900), "1/1/0");
}

TEST(DayNumberTest, TodayFromTheClock) {
  struct Case {
    CalendarDate date;
    int dayNumber;
    const char* text;
  };
  const Case cases[] = {
      {{1985, 1, 1}, 0, "1/1/85"},     {{1992, 3, 5}, 2620, "3/5/92"},
      {{2005, 1, 1}, 7305, "1/1/105"}, {{2000, 2, 29}, 5537, "2/29/100"},
      {{1984, 12, 31}, 0, "12/31/84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FixedClock clock(c.date);
    const Today now = today(clock);
    EXPECT_EQ(now.dayNumber, c.dayNumber);
    EXPECT_EQ(now.text, c.text);
  }
}

struct StoredCase {
  const char* text;
  int32_t month;
  int32_t day;
  int32_t yy;
};

TEST(DayNumberTest, ParseStoredDate) {
  const StoredCase cases[] = {
      {"07/04/91", 7, 4, 91},
      {"12/31/91", 12, 31, 91},
      {"1/2/3", 1, 2, 3},
      {"", 0, 0, 0},
      // Leading "/" before the month and before the day are skipped.
      {"/07/04/91", 7, 4, 91},
      {"//12//31/91", 12, 31, 91},
      // The year is all that is left after the day's "/".
      {"12/31//91", 12, 31, 0},
      {"12/31/91/05", 12, 31, 91},
      // Missing parts count as 0.
      {"12", 12, 0, 0},
      {"12/", 12, 0, 0},
      {"12/31", 12, 31, 0},
      {"12/31/", 12, 31, 0},
      {"/", 0, 0, 0},
      {"///", 0, 0, 0},
      // Signs and white space.
      {" 7/ 4/ 91", 7, 4, 91},
      {"\t7/\n4/\v\f\r91", 7, 4, 91},
      {"+7/-4/-91", 7, -4, -91},
      {"7 /4x/91 ", 7, 4, 91},
      {"- 7/+ 4/--91", 0, 0, 0},
      // Three-digit years.
      {"12/01/126", 12, 1, 126},
      {"01/01/105", 1, 1, 105},
      // Garbage converts to what its leading digits give.
      {"ab/cd/ef", 0, 0, 0},
      {"1x/2y/3z", 1, 2, 3},
      {"??", 0, 0, 0},
      // A part longer than expected is converted whole, modulo 2^32.
      {"99999999999/4294967295/4294967297", 1215752191, -1, 1},
      {"12345678901234567890/1/1", -350287150, 1, 1},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const StoredDate date = parseStoredDate(c.text);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(date.yy, c.yy);
  }
}

TEST(DayNumberTest, StoredDatesToDayNumbers) {
  auto dayOf = [](const char* text) {
    const StoredDate d = parseStoredDate(text);
    return static_cast<int>(dayNumberOf(d.month, d.day, d.yy));
  };
  EXPECT_EQ(dayOf(""), 0);
  EXPECT_EQ(dayOf("01/15/05"), 0);
  EXPECT_EQ(dayOf("03/01/88"), 1155);
  EXPECT_EQ(dayOf("12/01/126"), 15309);
}

// The ISO form is given only for a date that is on the calendar, from 1985 on:
// what the run counts with, so a spreadsheet sorts what the run compares.
TEST(DayNumberTest, IsoDatesOfStoredDates) {
  const struct {
    const char* text;
    const char* iso;
  } cases[] = {
      {"12/24/126", "2026-12-24"},
      {"1/1/85", "1985-01-01"},
      {"01/01/85", "1985-01-01"},
      {"2/29/100", "2000-02-29"},  // 2000 is a leap year
      {"2/29/96", "1996-02-29"},
      {"12/31/8099", "9999-12-31"},
      {"7x/4/91", "1991-07-04"},  // read as the run reads it
      {"12/31/84", ""},           // before 1985
      {"1/15/05", ""},
      {"2/29/200", ""},  // 2100 is not a leap year
      {"2/30/126", ""},
      {"4/31/126", ""},
      {"13/1/126", ""},
      {"0/1/126", ""},
      {"1/0/126", ""},
      {"1/-1/126", ""},
      {"1/1/8100", ""},  // past the four-digit years
      {"", ""},
      {"xx/yy/zz", ""},
      {"12/24", ""},
      {"99999999999/1/126", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(isoDateOf(parseStoredDate(c.text)), c.iso);
  }
}

}  // namespace
}  // namespace harrowix
