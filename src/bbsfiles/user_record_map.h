// Where each user's records lie in a file of records: for every 16-bit user
// number, the indices of the records that belong to it, in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace harrowix {

class UserRecordMap {
 public:
  class Builder {
   public:
    void add(int16_t user, uint32_t recordIndex) { pairs_.emplace_back(user, recordIndex); }
    UserRecordMap finish();

   private:
    std::vector<std::pair<int16_t, uint32_t>> pairs_;
  };

  // The records of `user`, ascending; empty before the map is built.
  std::pair<const uint32_t*, const uint32_t*> recordsOf(int16_t user) const;

 private:
  size_t slot(int16_t user) const { return static_cast<size_t>(user - lowest_); }

  int16_t lowest_ = 0;            // the lowest user number that has records
  std::vector<uint32_t> starts_;  // one offset into indices_ per user from lowest_, and the end
  std::vector<uint32_t> indices_;
};

}  // namespace harrowix
