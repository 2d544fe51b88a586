// Whole-file reads and writes for comparing a board before and after a run.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace harrowix::testkit {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path);
std::string readText(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// Modification time in nanoseconds.
int64_t modifiedNanos(const std::string& path);
// Sets the modification time back by a second, so a rewrite shows.
void ageFile(const std::string& path);
// The names in a directory (without "." and ".."), sorted; empty when it
// cannot be read.
std::vector<std::string> namesIn(const std::string& dir);
// Every file under `root`, by its path relative to `root`, with its bytes.
std::map<std::string, Bytes> readTree(const std::string& root);

// Every file under `root` with its bytes and modification time, to show
// that a run changed nothing, not even a time.
struct TreeState {
  std::map<std::string, Bytes> bytes;
  std::map<std::string, int64_t> modified;
};
TreeState treeStateOf(const std::string& root);
// Sets every file under `root` back by a second (ageFile), so a rewrite
// within the same second still shows in treeStateOf.
void ageTree(const std::string& root);

// A file's permission bits, owner and group.
struct Ownership {
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
};
// Whether `text` ends with `tail`, as a path ends with a file name.
inline bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool operator==(const Ownership& a, const Ownership& b) {
  return a.permissions == b.permissions && a.owner == b.owner && a.group == b.group;
}
// "0644 1234:1234", for messages.
std::string describe(const Ownership& o);
Ownership ownershipOf(const std::string& path);
// Gives the file its owner and group, then its permission bits.
void setOwnership(const std::string& path, const Ownership& o);
// The owner and group a test gives a board file so it differs from what
// the process makes: 1234:1234 as root, else the process's own (a user may
// not give a file to another).
Ownership boardOwnership(mode_t permissions);
// What a file this process makes in `dir` now gets: its owner and group.
Ownership newFileOwnership(const std::string& dir);

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// The offsets where two byte strings differ (and the tail where lengths differ).
std::vector<size_t> differingOffsets(const Bytes& a, const Bytes& b);

}  // namespace harrowix::testkit
