/*
 * Groups users by days since their last call and turns the counts into bar widths. buildHistogram
 * asks bucketOf for each user's bucket and adds the user to one of its three counts; scaleBar then
 * fits the counts of one bucket to the chart. The Bucket value is also the array index, so the
 * enum and kBucketCount must change together.
 */
#include "report/histogram.h"

namespace harrowix {

namespace {

struct Upper {
  int limit;
  Bucket bucket;
};
// Must stay in ascending order, as bucketOf takes the first limit that fits: 90 days gives
// kUpTo90, 91 gives kUpTo180.
constexpr Upper kUpperLimits[] = {{30, Bucket::kUpTo30},
                                  {90, Bucket::kUpTo90},
                                  {180, Bucket::kUpTo180},
                                  {365, Bucket::kUpTo365},
                                  {730, Bucket::kUpTo730}};

// Rounds to the nearest width, but never down to nothing for a count above zero. With a largest
// total of 200 and width 40, 8 users get (320 + 100) / 200 = 2, and 1 user gets 0, raised to 1.
size_t scaled(size_t count, size_t largestTotal, size_t width) {
  if (count == 0 || largestTotal == 0) return 0;
  const size_t w = (count * width + largestTotal / 2) / largestTotal;
  return w == 0 ? 1 : w;
}

}  // namespace

Bucket bucketOf(const UserFacts& user) {
  // Comes before the limits, or a user without a date would land in a bucket of days.
  if (user.lastOnDay == 0) return Bucket::kNoUsableDate;
  for (const Upper& upper : kUpperLimits) {
    if (user.inactivityDays <= upper.limit) return upper.bucket;
  }
  return Bucket::kOver730;
}

const char* bucketLabel(Bucket bucket) {
  switch (bucket) {
    case Bucket::kUpTo30:
      return "0-30";
    case Bucket::kUpTo90:
      return "31-90";
    case Bucket::kUpTo180:
      return "91-180";
    case Bucket::kUpTo365:
      return "181-365";
    case Bucket::kUpTo730:
      return "366-730";
    case Bucket::kOver730:
      return "over 730";
    case Bucket::kNoUsableDate:
      return "no usable date";
  }
  return "";
}

Histogram buildHistogram(const std::vector<SurveyedUser>& users) {
  Histogram histogram{};
  for (const SurveyedUser& u : users) {
    BucketCounts& counts = histogram[static_cast<size_t>(bucketOf(u.facts))];
    if (u.facts.deleted) {
      ++counts.deleted;
    } else if (u.facts.isProtected) {
      ++counts.isProtected;
    } else {
      ++counts.live;
    }
  }
  return histogram;
}

BarWidths scaleBar(const BucketCounts& counts, size_t largestTotal, size_t width) {
  // Short bars are not stretched: one character stands for one user.
  if (largestTotal <= width) return BarWidths{counts.live, counts.isProtected, counts.deleted};
  return BarWidths{scaled(counts.live, largestTotal, width),
                   scaled(counts.isProtected, largestTotal, width),
                   scaled(counts.deleted, largestTotal, width)};
}

}  // namespace harrowix
