// A set of 16-bit user numbers: one bit for each of them, so testing every
// record of a large board against the weeded users costs one pass.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "bbsfiles/layouts.h"

namespace harrowix {

class UserSet {
 public:
  UserSet() = default;
  explicit UserSet(const std::vector<int16_t>& numbers) {
    for (int16_t n : numbers)
      add(n);
  }
  void add(int16_t number) { bits_.set(static_cast<uint16_t>(number)); }
  bool contains(int16_t number) const { return bits_.test(static_cast<uint16_t>(number)); }

 private:
  std::bitset<user::kUserNumbers> bits_;
};

}  // namespace harrowix
