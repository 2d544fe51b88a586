/*
 * Gives tests whole-file reads and writes, file times and ownership, tree snapshots, and temporary
 * and working directories that undo themselves in destructors. The tree functions build on one
 * another: namesIn lists a directory, readTreeInto walks down with it, and readTree's relative
 * paths drive treeStateOf and ageTree. Reading a missing file or its metadata throws, while
 * listing a missing directory gives an empty result. ScopedChdir changes the directory of the
 * whole process, so relative paths mean something else while one is alive.
 */
#include "support/files.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "boardwriter/board_writer.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators copy the bytes raw, where >> would skip white space; an empty file
  // gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
  Bytes b = readBytes(path);
  return std::string(b.begin(), b.end());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  boardwriter::writeFile(path, bytes);
}

void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int64_t modifiedNanos(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  // The seconds are widened before multiplying: 3 s is already 3000000000, more than a signed
  // 32-bit number holds.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void ageFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  timeval times[2] = {{st.st_atim.tv_sec - 10, 0}, {st.st_mtim.tv_sec - 10, 0}};
  ::utimes(path.c_str(), times);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir promises no order, so sorting keeps listings and tree walks repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void readTreeInto(const std::string& root, const std::string& relative,
                  std::map<std::string, Bytes>* files) {
  const std::string dir = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : namesIn(dir)) {
    // At the top `relative` is empty and no slash is added, so keys read "a.dat" or, one level
    // down, "data/a.dat".
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    // stat follows links, so a link to a file is read as that file and a dangling one is left out.
    // Empty directories leave no entry.
    if (::stat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      readTreeInto(root, path, files);
    else
      (*files)[path] = readBytes(root + "/" + path);
  }
}

}  // namespace

std::map<std::string, Bytes> readTree(const std::string& root) {
  std::map<std::string, Bytes> files;
  readTreeInto(root, "", &files);
  return files;
}

std::vector<size_t> differingOffsets(const Bytes& a, const Bytes& b) {
  std::vector<size_t> out;
  size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The length checks come first so that neither vector is indexed past its end; {1, 2, 3}
    // against {1, 9} gives offsets 1 and 2.
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  }
  return out;
}

namespace {

void removeTree(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link to a directory is unlinked and its target keeps its
  // contents.
  if (::lstat(path.c_str(), &st) != 0) return;
  // The contents go first, because rmdir takes only an empty directory.
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") removeTree(path + "/" + name);
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

namespace {

std::string defaultTempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would begin at the root directory.
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(defaultTempBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = base + "/harrowix-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// With a relative base path_ is relative too, so the working directory must then be the one the
// object was made in.
TempDir::~TempDir() {
  removeTree(path_);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd failed");
  // Saved before the move: if chdir fails, the constructor throws, the destructor does not run and
  // the process is still where it was.
  previous_ = buf;
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedChdir::~ScopedChdir() {
  // A destructor must not throw, so a failed return is only reported.
  if (::chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

std::string describe(const Ownership& o) {
  char text[64];
  std::snprintf(text, sizeof text, "%04o %u:%u", static_cast<unsigned>(o.permissions),
                static_cast<unsigned>(o.owner), static_cast<unsigned>(o.group));
  return text;
}

Ownership ownershipOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  // The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644.
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

void setOwnership(const std::string& path, const Ownership& o) {
  // chown may clear the set-id bits, so chmod has to come second.
  if (::chown(path.c_str(), o.owner, o.group) != 0 || ::chmod(path.c_str(), o.permissions) != 0)
    throw std::runtime_error("cannot set the owner or mode of " + path);
}

Ownership boardOwnership(mode_t permissions) {
  if (::geteuid() == 0) return {permissions, 1234, 1234};
  return {permissions, ::geteuid(), ::getegid()};
}

Ownership newFileOwnership(const std::string& dir) {
  // Making a real file takes in the umask and a set-group-id directory without working them out.
  // `dir` must not hold a file of this name, as it would be overwritten and removed.
  const std::string probe = dir + "/ownership.probe";
  writeText(probe, "");
  const Ownership made = ownershipOf(probe);
  std::remove(probe.c_str());
  return made;
}

TreeState treeStateOf(const std::string& root) {
  TreeState state;
  state.bytes = readTree(root);
  // Both maps end up with the same keys.
  for (const auto& entry : state.bytes)
    state.modified[entry.first] = modifiedNanos(root + "/" + entry.first);
  return state;
}

void ageTree(const std::string& root) {
  for (const auto& entry : readTree(root))
    ageFile(root + "/" + entry.first);
}

}  // namespace harrowix::testkit
