/*
 * Makes repeatable filler for board files and judges, by comparing bytes before and after a run,
 * whether the program changed only what it may. checkOwnedChanges() walks files of fixed-size
 * records and asks an owned...Byte function about each differing byte. The index may lose entries,
 * so checkIndex() compares it entry by entry instead. A broken rule ends in check(), which aborts
 * the process, so code after a check can rely on its condition.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbsfiles/layouts.h"

namespace harrowix::fuzzing {

namespace {

uint8_t filler(size_t offset, uint32_t salt) {
  return static_cast<uint8_t>((offset * 2654435761u + salt * 977u) >> 11);
}

}  // namespace

// Filler comes from one template per salt, made once: the harness should
// spend its time in the program, not in making boards.
Bytes filled(size_t size, uint32_t salt) {
  static std::vector<Bytes> templates;
  // The salt is used as an index, so salt 9 makes ten slots; keep salts small. The resize can move
  // the templates, so the reference is taken after it.
  if (templates.size() <= salt) templates.resize(salt + 1);
  Bytes& t = templates[salt];
  // A byte depends only on its offset and salt, so a shorter request is a prefix of a longer one
  // and the template only ever grows.
  while (t.size() < size)
    t.push_back(filler(t.size(), salt));
  return Bytes(t.begin(), t.begin() + static_cast<long>(size));
}

Bytes readWhole(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
      b.insert(b.end(), buf, buf + got);
    std::fclose(f);
  }
  return b;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "board check failed: %s\n", what);
    std::abort();
  }
}

void checkOwnedChanges(const Bytes& before, const Bytes& after, size_t recordSize,
                       size_t firstRecord, OwnedByte owned, const char* what) {
  // Must come first: the comparisons below index `after` by the length of `before`.
  check(before.size() == after.size(), what);
  if (before.empty() || std::memcmp(before.data(), after.data(), before.size()) == 0) return;
  // Rounds down to whole records: 250 bytes of 100-byte records give 200, so a change at offset
  // 200 or later fails.
  const size_t whole = before.size() / recordSize * recordSize;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    check(i < whole && i / recordSize >= firstRecord, what);
    check(owned(i % recordSize, before[i], after[i]), what);
  }
}

bool ownedUserByte(size_t field, uint8_t was, uint8_t is) {
  // Equality with the OR accepts setting this one bit; clearing it or touching another bit fails.
  if (field == user::kGuardFlags) return is == (was | user::kProtectedBit);
  if (field == user::kStatusFlags) return is == (was | user::kDeletedBit);
  return false;
}

bool ownedMailByte(size_t field, uint8_t was, uint8_t is) {
  return field == mail::kStatus && is == (was | mail::kDeletedBit);
}

bool ownedShortMessageByte(size_t field, uint8_t, uint8_t is) {
  if (field == shortmsg::kTextLength) return is == 0;
  return field == shortmsg::kUserNumber || field == shortmsg::kUserNumber + 1 ? is == 0xFF : false;
}

bool entriesInOrder(const Bytes& fewer, const Bytes& whole, size_t entrySize) {
  // Never moves back, which enforces the order: against A B C, the list A C passes and C A fails.
  // Each match is used up, so a repeated entry needs a repeat in `whole`.
  size_t from = 0;
  for (size_t e = 0; e + entrySize <= fewer.size(); e += entrySize) {
    bool found = false;
    for (; from + entrySize <= whole.size(); from += entrySize) {
      if (std::equal(fewer.begin() + static_cast<long>(e),
                     fewer.begin() + static_cast<long>(e + entrySize),
                     whole.begin() + static_cast<long>(from))) {
        found = true;
        from += entrySize;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

void checkIndex(const Bytes& before, const Bytes& after) {
  if (before == after) return;
  // entriesInOrder() ignores a trailing part of an entry, so the length is checked here.
  check(after.size() % userindex::kRecordSize == 0, "index holds whole entries");
  check(entriesInOrder(after, before, userindex::kRecordSize),
        "index entries come from the old index, in order");
}

}  // namespace harrowix::fuzzing
