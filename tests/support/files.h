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

// The offsets where two byte strings differ (and the tail where lengths differ).
std::vector<size_t> differingOffsets(const Bytes& a, const Bytes& b);

}  // namespace harrowix::testkit
