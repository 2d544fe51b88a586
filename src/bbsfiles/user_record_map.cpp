/*
 * Keeps a two-way lookup between users and records in flat arrays. The builder collects records in
 * file order; finish() then groups their slots by user with a counting sort, leaving in starts_
 * where each user's run begins in slots_. slotsOf cuts out one run, while slotOf searches the
 * ascending record numbers.
 */
#include "bbsfiles/user_record_map.h"

#include <algorithm>

namespace harrowix {

UserRecordMap::Builder::Builder(size_t stateSize) : stateSize_(stateSize) {}

uint32_t UserRecordMap::Builder::add(uint32_t index, const uint8_t* state, const int16_t* owners,
                                     size_t ownerCount) {
  const auto slot = static_cast<uint32_t>(indices_.size());
  indices_.push_back(index);
  states_.insert(states_.end(), state, state + stateSize_);
  owners_.insert(owners_.end(), owners, owners + ownerCount);
  second_.push_back(ownerCount > 1);
  return slot;
}

UserRecordMap UserRecordMap::Builder::finish() {
  UserRecordMap map;
  map.stateSize_ = stateSize_;
  indices_.shrink_to_fit();
  states_.shrink_to_fit();
  map.indices_ = std::move(indices_);
  map.states_ = std::move(states_);
  // Without owners starts_ stays empty, which slotsOf tests for.
  if (owners_.empty()) return map;
  // Only the span of user numbers that occur gets a slot.
  const auto [low, high] = std::minmax_element(owners_.begin(), owners_.end());
  map.lowest_ = *low;
  const size_t users = static_cast<size_t>(*high - *low) + 1;
  map.starts_.assign(users + 1, 0);
  // Counts go one place up so that the running sum yields starts. Owners 5, 7, 5 give counts 0, 2,
  // 0, 1 and then starts 0, 2, 2, 3.
  for (const int16_t owner : owners_)
    ++map.starts_[map.slot(owner) + 1];
  for (size_t u = 0; u < users; ++u)
    map.starts_[u + 1] += map.starts_[u];
  map.slots_.resize(owners_.size());
  // A write cursor for each user, copied because starts_ itself must stay intact for lookups.
  std::vector<uint32_t> next(map.starts_.begin(), map.starts_.end() - 1);
  // The records come in file order, so each user's slots stay ascending.
  size_t owner = 0;
  for (Slot s = 0; s < map.indices_.size(); ++s) {
    map.slots_[next[map.slot(owners_[owner++])]++] = s;
    if (second_[s]) map.slots_[next[map.slot(owners_[owner++])]++] = s;
  }
  owners_ = {};
  second_ = {};
  return map;
}

std::pair<const UserRecordMap::Slot*, const UserRecordMap::Slot*> UserRecordMap::slotsOf(
    int16_t user) const {
  // The lower bound is tested first: a user below it would wrap to a huge slot.
  if (starts_.empty() || user < lowest_ || slot(user) + 1 >= starts_.size()) return {};
  const Slot* base = slots_.data();
  return {base + starts_[slot(user)], base + starts_[slot(user) + 1]};
}

bool UserRecordMap::slotOf(uint32_t index, Slot* slot) const {
  const auto at = std::lower_bound(indices_.begin(), indices_.end(), index);
  if (at == indices_.end() || *at != index) return false;
  *slot = static_cast<Slot>(at - indices_.begin());
  return true;
}

}  // namespace harrowix
