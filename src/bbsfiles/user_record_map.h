// The records of a file of records that belong to the users a run keeps,
// with the few bytes of each (its state) that a change and its journal need:
// for every user kept, the records that belong to it, in file order. A record
// costs its number (4 bytes) and its state once, and 4 bytes for each kept
// user it belongs to.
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
    explicit Builder(size_t stateSize);
    // Adds record `index`, above every index added before, with its
    // `stateSize` bytes of state, for its one or two `owners` (each once);
    // returns the slot the record will have.
    uint32_t add(uint32_t index, const uint8_t* state, const int16_t* owners, size_t ownerCount);
    UserRecordMap finish();

   private:
    size_t stateSize_;
    std::vector<uint32_t> indices_;
    std::vector<uint8_t> states_;
    // What finish() needs to sort the owners by user: each record's owners
    // in file order, and whether the record has a second one.
    std::vector<int16_t> owners_;
    std::vector<bool> second_;
  };

  // Where a record lies in the map, from 0 in file order.
  using Slot = uint32_t;
  // The slots of the user's records, ascending; empty when the user has none
  // or before the map is built.
  std::pair<const Slot*, const Slot*> slotsOf(int16_t user) const;
  // The slot of record `index`; false when the map does not hold it.
  bool slotOf(uint32_t index, Slot* slot) const;
  uint32_t indexAt(Slot slot) const { return indices_[slot]; }
  const uint8_t* stateAt(Slot slot) const { return &states_[slot * stateSize_]; }
  uint8_t* stateAt(Slot slot) { return &states_[slot * stateSize_]; }
  size_t records() const { return indices_.size(); }

 private:
  size_t slot(int16_t user) const { return static_cast<size_t>(user - lowest_); }

  size_t stateSize_ = 0;
  std::vector<uint32_t> indices_;  // ascending
  std::vector<uint8_t> states_;    // stateSize_ bytes for each record
  int16_t lowest_ = 0;             // the lowest user number that has records
  std::vector<uint32_t> starts_;   // one offset into slots_ per user from lowest_, and the end
  std::vector<Slot> slots_;
};

}  // namespace harrowix
