#include "weeding/undo_index.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/user_index.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

namespace {

constexpr size_t kEntry = userindex::kRecordSize;

int16_t entryUser(const uint8_t* entry) {
  return decodeInt16(entry + userindex::kUserNumber);
}

std::string entryText(const uint8_t* entry) {
  return std::string(reinterpret_cast<const char*>(entry), kEntry);
}

// The index as it is now, by whole entries.
struct IndexNow {
  const std::vector<uint8_t>& bytes;
  int64_t count = 0;
  const uint8_t* at(int64_t i) const { return bytes.data() + i * static_cast<int64_t>(kEntry); }
};

// The entry of the index now that a dropped entry goes after (-1: before the
// first), by its anchor; `keptBefore` entries stayed before it in the old
// index.
int64_t anchorPlace(const IndexNow& now, const DroppedEntry& e, int64_t keptBefore) {
  if (e.anchorUser == kNoAnchor) return -1;
  const bool atOldPlace = keptBefore >= 1 && keptBefore <= now.count &&
                          entryUser(now.at(keptBefore - 1)) == e.anchorUser;
  if (atOldPlace) return keptBefore - 1;
  for (int64_t i = 0; i < now.count; ++i) {
    if (entryUser(now.at(i)) == e.anchorUser) return i;
  }
  return std::min(keptBefore, now.count) - 1;
}

// An entry to put back, after entry `after` of the index now.
using Insert = std::pair<int64_t, const DroppedEntry*>;

// Where each entry of `sorted` (by old position) that goes back goes, in the
// order of the index now; notes their old positions in `putBack`.
std::vector<Insert> insertsFor(const IndexNow& now, const std::vector<DroppedEntry>& sorted,
                               const UserSet& users, std::vector<uint32_t>* putBack) {
  std::set<std::string> present;
  for (int64_t i = 0; i < now.count; ++i)
    present.insert(entryText(now.at(i)));
  std::set<std::string> earlierDrops;  // the dropped entries before the one at hand
  std::vector<Insert> inserts;
  for (size_t d = 0; d < sorted.size(); ++d) {
    const DroppedEntry& e = sorted[d];
    const std::string text = entryText(e.bytes.data());
    if (!users.contains(entryUser(e.bytes.data())) || present.count(text)) {
      earlierDrops.insert(text);
      continue;
    }
    int64_t after = anchorPlace(now, e, static_cast<int64_t>(e.position) - static_cast<int64_t>(d));
    // Past the entries dropped before it that an earlier undo put back.
    while (after + 1 < now.count && earlierDrops.count(entryText(now.at(after + 1))))
      ++after;
    earlierDrops.insert(text);
    inserts.emplace_back(after, &e);
    putBack->push_back(e.position);
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const Insert& a, const Insert& b) { return a.first < b.first; });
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
  bytes.insert(bytes.end(), now.bytes.begin() + now.count * static_cast<int64_t>(kEntry),
               now.bytes.end());
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  return bytes;
}

}  // namespace

IndexPlacement placeDroppedEntries(const std::vector<uint8_t>& index, const IndexDrops& drops,
                                   const std::vector<int16_t>& users, bool withTrailing) {
  const IndexNow now{index, static_cast<int64_t>(index.size() / kEntry)};
  std::vector<DroppedEntry> sorted = drops.entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const DroppedEntry& a, const DroppedEntry& b) { return a.position < b.position; });
  IndexPlacement placement;
  const std::vector<Insert> inserts = insertsFor(now, sorted, UserSet(users), &placement.putBack);
  placement.trailingPutBack = withTrailing && index.size() % kEntry == 0 && !drops.trailing.empty();
  placement.bytes =
      assemble(now, inserts, placement.trailingPutBack ? drops.trailing : std::vector<uint8_t>());
  return placement;
}

void putBackIndex(Env& env, const std::string& indexPath, const JournalRun& run, bool interrupted,
                  std::vector<RestoredUser>& restored) {
  if (!run.index) return;
  std::vector<int16_t> back;
  std::map<int16_t, RestoredUser*> byUser;
  for (RestoredUser& r : restored) {
    if (r.weeded) back.push_back(r.user);
    byUser[r.user] = &r;
  }
  const bool withTrailing = !interrupted && !run.index->trailing.empty();
  if (back.empty() && !withTrailing) return;
  const IndexPlacement placement =
      placeDroppedEntries(readUserIndex(env, indexPath), *run.index, back, withTrailing);
  if (placement.changed()) replaceUserIndex(env, indexPath, placement.bytes);
  std::map<uint32_t, int16_t> owners;
  for (const DroppedEntry& e : run.index->entries)
    owners[e.position] = entryUser(e.bytes.data());
  for (const uint32_t position : placement.putBack)
    byUser.at(owners.at(position))->index.push_back(position);
}

}  // namespace harrowix
