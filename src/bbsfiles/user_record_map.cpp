#include "bbsfiles/user_record_map.h"

namespace harrowix {

UserRecordMap UserRecordMap::Builder::finish() {
  UserRecordMap map;
  map.starts_.assign(kUsers + 1, 0);
  for (const auto& [user, index] : pairs_)
    ++map.starts_[slot(user) + 1];
  for (size_t u = 0; u < kUsers; ++u)
    map.starts_[u + 1] += map.starts_[u];
  map.indices_.resize(pairs_.size());
  std::vector<uint32_t> next(map.starts_.begin(), map.starts_.end() - 1);
  // The pairs come in file order, so each user's records stay ascending.
  for (const auto& [user, index] : pairs_)
    map.indices_[next[slot(user)]++] = index;
  pairs_.clear();
  pairs_.shrink_to_fit();
  return map;
}

std::pair<const uint32_t*, const uint32_t*> UserRecordMap::recordsOf(int16_t user) const {
  if (starts_.empty()) return {nullptr, nullptr};
  const uint32_t* base = indices_.data();
  return {base + starts_[slot(user)], base + starts_[slot(user) + 1]};
}

}  // namespace harrowix
