#include "bbsfiles/user_record_map.h"

#include <algorithm>

namespace harrowix {

UserRecordMap UserRecordMap::Builder::finish() {
  UserRecordMap map;
  if (pairs_.empty()) return map;
  // Only the span of user numbers that occur gets a slot.
  const auto [low, high] = std::minmax_element(
      pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  map.lowest_ = low->first;
  const size_t slots = static_cast<size_t>(high->first - low->first) + 1;
  map.starts_.assign(slots + 1, 0);
  for (const auto& [user, index] : pairs_)
    ++map.starts_[map.slot(user) + 1];
  for (size_t u = 0; u < slots; ++u)
    map.starts_[u + 1] += map.starts_[u];
  map.indices_.resize(pairs_.size());
  std::vector<uint32_t> next(map.starts_.begin(), map.starts_.end() - 1);
  // The pairs come in file order, so each user's records stay ascending.
  for (const auto& [user, index] : pairs_)
    map.indices_[next[map.slot(user)]++] = index;
  pairs_.clear();
  pairs_.shrink_to_fit();
  return map;
}

std::pair<const uint32_t*, const uint32_t*> UserRecordMap::recordsOf(int16_t user) const {
  if (starts_.empty() || user < lowest_ || slot(user) + 1 >= starts_.size()) return {};
  const uint32_t* base = indices_.data();
  return {base + starts_[slot(user)], base + starts_[slot(user) + 1]};
}

}  // namespace harrowix
