// Users by days since their last call, in fixed buckets, each split into
// live, protected and deleted users.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "report/board_survey.h"

namespace harrowix {

enum class Bucket {
  kUpTo30,  // 0 to 30 days, and every negative number (a last call after today)
  kUpTo90,
  kUpTo180,
  kUpTo365,
  kUpTo730,
  kOver730,
  kNoUsableDate,  // day number 0: empty, a year part below 85, or unreadable
};
constexpr size_t kBucketCount = 7;

// A user with day number 0 has no usable date, whatever today is.
Bucket bucketOf(const UserFacts& user);
const char* bucketLabel(Bucket bucket);

struct BucketCounts {
  size_t live = 0;  // neither protected nor deleted
  size_t isProtected = 0;
  size_t deleted = 0;  // deleted, protected or not
  size_t total() const { return live + isProtected + deleted; }
};

using Histogram = std::array<BucketCounts, kBucketCount>;

Histogram buildHistogram(const std::vector<SurveyedUser>& users);

// Widths of the three parts of a bar for a chart whose longest bar has
// `width` characters; a part with any user gets at least one character.
struct BarWidths {
  size_t live = 0, isProtected = 0, deleted = 0;
};
BarWidths scaleBar(const BucketCounts& counts, size_t largestTotal, size_t width);

}  // namespace harrowix
