#include "weeding/undo_index.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

constexpr size_t kEntry = userindex::kRecordSize;
// The rank of an entry of the index now that matches no dropped entry.
constexpr uint32_t kStayed = std::numeric_limits<uint32_t>::max();

int16_t entryUser(const uint8_t* entry) {
  return decodeInt16(entry + userindex::kUserNumber);
}

std::string_view entryText(const uint8_t* entry) {
  return std::string_view(reinterpret_cast<const char*>(entry), kEntry);
}

// The dropped entries in the order of the old index, each by its rank there.
std::vector<const DroppedEntry*> byPosition(const IndexDrops& drops) {
  std::vector<const DroppedEntry*> sorted;
  sorted.reserve(drops.entries.size());
  for (const DroppedEntry& e : drops.entries)
    sorted.push_back(&e);
  const auto earlier = [](const DroppedEntry* a, const DroppedEntry* b) {
    return a->position < b->position;
  };
  // The rebuild journals them in order; only a foreign journal needs a sort.
  if (!std::is_sorted(sorted.begin(), sorted.end(), earlier))
    std::stable_sort(sorted.begin(), sorted.end(), earlier);
  return sorted;
}

// The index now, each entry matched to a dropped entry or taken for one
// that stayed.
struct IndexNow {
  explicit IndexNow(const std::vector<uint8_t>& index)
      : bytes(index), count(static_cast<uint32_t>(index.size() / kEntry)) {}
  const std::vector<uint8_t>& bytes;
  uint32_t count;
  std::vector<uint32_t> rank;    // per entry: the dropped entry it is, or kStayed
  std::vector<uint32_t> stayed;  // the entries that stayed, in order
  std::vector<int64_t> firstOf;  // per user number: the user's first entry, or -1
  std::vector<bool> held;        // per dropped entry: the index holds it
  const uint8_t* at(int64_t i) const { return bytes.data() + i * static_cast<int64_t>(kEntry); }
};

// Matches the entries of the index to the dropped entries of the same
// bytes: the first of equal entries to the first of equal dropped entries,
// and so on; an entry beyond them takes the last. One pass over each.
void matchEntries(IndexNow& now, const std::vector<const DroppedEntry*>& sorted) {
  struct Equal {
    uint32_t next;  // the first not yet matched
    uint32_t last;
  };
  std::unordered_map<std::string_view, Equal> equal;
  equal.reserve(sorted.size());
  std::vector<uint32_t> nextEqual(sorted.size(), kStayed);
  // Only an entry of a user of the dropped entries can be one of them.
  UserSet droppedUsers;
  for (uint32_t r = 0; r < sorted.size(); ++r) {
    droppedUsers.add(entryUser(sorted[r]->bytes.data()));
    const auto [found, added] = equal.try_emplace(entryText(sorted[r]->bytes.data()), Equal{r, r});
    if (added) continue;
    nextEqual[found->second.last] = r;
    found->second.last = r;
  }
  now.rank.assign(now.count, kStayed);
  now.firstOf.assign(user::kUserNumbers, -1);
  now.held.assign(sorted.size(), false);
  now.stayed.reserve(now.count);
  for (uint32_t i = 0; i < now.count; ++i) {
    int64_t& first = now.firstOf[static_cast<uint16_t>(entryUser(now.at(i)))];
    if (first < 0) first = i;
    const bool mayMatch = droppedUsers.contains(entryUser(now.at(i)));
    const auto found = mayMatch ? equal.find(entryText(now.at(i))) : equal.end();
    if (found == equal.end()) {
      now.stayed.push_back(i);
      continue;
    }
    Equal& e = found->second;
    const uint32_t r = e.next == kStayed ? e.last : e.next;
    if (e.next != kStayed) e.next = nextEqual[e.next];
    now.rank[i] = r;
    now.held[r] = true;
  }
}

// The entry of the index now that the dropped entry of rank `r` goes after
// by its anchor (-1: before the first). Whether an entry stayed before it
// is told by its position, as kNoAnchor is also a number an entry may hold.
int64_t anchorPlace(const IndexNow& now, const DroppedEntry& e, uint32_t r) {
  const int64_t keptBefore = static_cast<int64_t>(e.position) - static_cast<int64_t>(r);
  if (keptBefore <= 0) return -1;
  const bool within = keptBefore <= static_cast<int64_t>(now.stayed.size());
  if (within) {
    const uint32_t oldPlace = now.stayed[static_cast<size_t>(keptBefore - 1)];
    if (entryUser(now.at(oldPlace)) == e.anchorUser) return oldPlace;
  }
  const int64_t first = now.firstOf[static_cast<uint16_t>(e.anchorUser)];
  if (first >= 0) return first;
  if (within) return now.stayed[static_cast<size_t>(keptBefore - 1)];
  return static_cast<int64_t>(now.count) - 1;
}

// An entry to put back, after entry `after` of the index now.
using Insert = std::pair<int64_t, const DroppedEntry*>;

// Past the entries after `after` that an earlier undo put back and that
// came before `e` in the old index. Entries are taken in the order of the
// old index, so each walk from a place goes on where the one before ended.
class PastEarlier {
 public:
  PastEarlier(const IndexNow& now, const std::vector<const DroppedEntry*>& sorted)
      : now_(now), sorted_(sorted) {}
  int64_t from(int64_t after, const DroppedEntry& e) {
    int64_t& reached = reached_.try_emplace(after, after).first->second;
    while (reached + 1 < now_.count) {
      const uint32_t r = now_.rank[static_cast<size_t>(reached + 1)];
      if (r == kStayed || sorted_[r]->position >= e.position) break;
      ++reached;
    }
    return reached;
  }

 private:
  const IndexNow& now_;
  const std::vector<const DroppedEntry*>& sorted_;
  std::unordered_map<int64_t, int64_t> reached_;
};

// Where each dropped entry that goes back goes, in the order of the index
// now; notes their old positions in `putBack`.
std::vector<Insert> insertsFor(const IndexNow& now, const std::vector<const DroppedEntry*>& sorted,
                               const UserSet& users, std::vector<uint32_t>* putBack) {
  PastEarlier past(now, sorted);
  std::vector<Insert> inserts;
  for (uint32_t r = 0; r < sorted.size(); ++r) {
    const DroppedEntry& e = *sorted[r];
    if (now.held[r] || !users.contains(entryUser(e.bytes.data()))) continue;
    inserts.emplace_back(past.from(anchorPlace(now, e, r), e), &e);
    putBack->push_back(e.position);
  }
  const auto before = [](const Insert& a, const Insert& b) { return a.first < b.first; };
  // An index unchanged since the run gives them in order already.
  if (!std::is_sorted(inserts.begin(), inserts.end(), before))
    std::stable_sort(inserts.begin(), inserts.end(), before);
  return inserts;
}

// The index now with the inserts among its entries, its bytes after the last
// whole entry, and `trailing`.
std::vector<uint8_t> assemble(const IndexNow& now, const std::vector<Insert>& inserts,
                              const std::vector<uint8_t>& trailing) {
  std::vector<uint8_t> bytes;
  bytes.reserve(now.bytes.size() + inserts.size() * kEntry + trailing.size());
  auto next = inserts.begin();
  for (int64_t i = -1; i < now.count; ++i) {
    if (i >= 0) bytes.insert(bytes.end(), now.at(i), now.at(i) + kEntry);
    for (; next != inserts.end() && next->first == i; ++next)
      bytes.insert(bytes.end(), next->second->bytes.begin(), next->second->bytes.end());
  }
  bytes.insert(bytes.end(), now.at(now.count), now.bytes.data() + now.bytes.size());
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  return bytes;
}

}  // namespace

IndexPlacement placeDroppedEntries(const std::vector<uint8_t>& index, const IndexDrops& drops,
                                   const std::vector<int16_t>& users, bool withTrailing) {
  IndexNow now(index);
  const std::vector<const DroppedEntry*> sorted = byPosition(drops);
  matchEntries(now, sorted);
  IndexPlacement placement;
  const std::vector<Insert> inserts = insertsFor(now, sorted, UserSet(users), &placement.putBack);
  placement.trailingPutBack = withTrailing && index.size() % kEntry == 0 && !drops.trailing.empty();
  placement.bytes =
      assemble(now, inserts, placement.trailingPutBack ? drops.trailing : std::vector<uint8_t>());
  return placement;
}

void putBackIndex(Env& env, const std::string& indexPath, const JournalRun& run, bool interrupted,
                  std::vector<RestoredUser>& restored, Diagnostics* notices) {
  if (!run.index) return;
  std::vector<int16_t> back;
  std::unordered_map<int16_t, RestoredUser*> byUser;
  for (RestoredUser& r : restored) {
    if (r.weeded) back.push_back(r.user);
    byUser[r.user] = &r;
  }
  const bool withTrailing = !interrupted && !run.index->trailing.empty();
  if (back.empty() && !withTrailing) return;
  const IndexPlacement placement =
      placeDroppedEntries(readUserIndex(env, indexPath), *run.index, back, withTrailing);
  if (placement.changed()) replaceUserIndex(env, indexPath, placement.bytes, notices);
  std::unordered_map<uint32_t, int16_t> owners;
  owners.reserve(run.index->entries.size());
  for (const DroppedEntry& e : run.index->entries)
    owners.emplace(e.position, entryUser(e.bytes.data()));
  for (const uint32_t position : placement.putBack)
    byUser.at(owners.at(position))->index.push_back(position);
}

}  // namespace harrowix
