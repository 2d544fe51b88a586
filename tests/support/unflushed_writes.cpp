/*
 * Keeps enough of the old state of files and directories to take back what was not flushed, and
 * puts it back on the real files. Write records are keyed by file identity and directory changes
 * form one list in the order they happened; a flush drops the records it covers. The calls made
 * before an operation must really precede it, because they read the old bytes from disk. Cutting
 * the power restores contents first and names second, since the write records hold the paths from
 * after the renames.
 */
#include "support/unflushed_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace harrowix::testkit {

namespace {

std::optional<UnflushedWrites::FileId> idOf(const std::string& path, mode_t* mode = nullptr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Only the permission bits are kept, without the file type, so chmod can take the value as it
  // is.
  if (mode) *mode = st.st_mode & 07777;
  return UnflushedWrites::FileId{st.st_dev, st.st_ino};
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash stays, so "/a.dat" gives "/" and not an empty string; a bare name gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool loses(const PowerCut& cut, const std::string& path) {
  return cut.loses && (cut.file.empty() || baseName(path) == cut.file);
}

Bytes readRange(const std::string& path, int64_t offset, int64_t length) {
  Bytes bytes(static_cast<size_t>(length));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), offset);
  if (fd >= 0) ::close(fd);
  // A failed open or read gives no bytes, and a short read gives only those that were there.
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

// Each write put back, the newest first, then the old size.
void putBack(const std::string& path, int64_t oldSize,
             const std::vector<std::pair<int64_t, Bytes>>& overwritten) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Order matters where writes overlap. On 1 2 3 4, a write of 8 8 8 8 at 1 saves 2 3 4, and then
  // 9 9 9 at 2 saves 8 8 8. Going backwards gives 1 8 8 8 8, then 1 2 3 4 8, and the old size 4
  // cuts off the last byte.
  for (auto write = overwritten.rbegin(); write != overwritten.rend(); ++write)
    (void)!::pwrite(fd, write->second.data(), write->second.size(), write->first);
  (void)!::ftruncate(fd, oldSize);
  ::close(fd);
}

}  // namespace

std::string describe(const PowerCut& cut) {
  if (!cut.loses) return "nothing lost";
  return cut.file.empty() ? "every file's unflushed writes lost" : cut.file + "'s lost only";
}

void UnflushedWrites::beforeWrite(FileId id, const std::string& path, int64_t offset,
                                  int64_t length) {
  struct stat st;
  if (offset < 0 || ::stat(path.c_str(), &st) != 0) return;
  const auto [entry, fresh] = files_.try_emplace(id);
  FileWrites& writes = entry->second;
  writes.path = path;
  // Later writes find the entry already there and must not touch the size, which belongs to the
  // state before the first unflushed write.
  if (fresh) writes.oldSize = st.st_size;
  // Only bytes that exist can be saved: 4 bytes at offset 1 of a 4-byte file save 3. What lies
  // past the old end goes with the truncation.
  const int64_t end = std::min<int64_t>(offset + length, st.st_size);
  if (end > offset) writes.overwritten.emplace_back(offset, readRange(path, offset, end - offset));
}

void UnflushedWrites::flushed(FileId id) {
  files_.erase(id);
}

void UnflushedWrites::created(const std::string& path) {
  if (const std::optional<FileId> directory = idOf(directoryOf(path)))
    entries_.push_back({*directory, path, "", std::nullopt, 0});
}

void UnflushedWrites::beforeRename(const std::string& to) {
  // Clears what a rename that failed may have left, so it is not taken for the file replaced now.
  replaced_.reset();
  mode_t mode = 0;
  if (const std::optional<FileId> id = idOf(to, &mode))
    replaced_ = Replaced{*id, readBytes(to), mode};
}

void UnflushedWrites::renamed(const std::string& from, const std::string& to) {
  const std::optional<FileId> directory = idOf(directoryOf(to));
  // The replaced file's writes are dropped because its record still names `to`, and putting them
  // back would write into the new file there.
  if (replaced_) files_.erase(replaced_->id);
  for (auto& [id, writes] : files_) {
    if (writes.path == from) writes.path = to;
  }
  if (directory) {
    EntryChange change{*directory, to, from, std::nullopt, 0};
    if (replaced_) {
      change.replaced = std::move(replaced_->bytes);
      change.replacedMode = replaced_->mode;
    }
    entries_.push_back(std::move(change));
  }
  replaced_.reset();
}

void UnflushedWrites::directoryFlushed(const std::string& directory) {
  const std::optional<FileId> id = idOf(directory.empty() ? "." : directory);
  if (!id) return;
  // Directories are compared by identity, so "data" and "data/" match the same entries.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const EntryChange& change) { return change.directory == *id; }),
                 entries_.end());
}

void UnflushedWrites::undoEntry(const EntryChange& change) {
  if (change.from.empty()) {
    (void)::unlink(change.path.c_str());
    return;
  }
  // The directory holds the old names again: the new file at its source, the
  // file it replaced (or nothing) at its target.
  if (::rename(change.path.c_str(), change.from.c_str()) != 0) return;
  // The rename back has freed the target name, so the saved bytes make a new file there, which
  // needs its old mode set again.
  if (change.replaced) {
    writeBytes(change.path, *change.replaced);
    ::chmod(change.path.c_str(), change.replacedMode);
  }
}

void UnflushedWrites::lose(const PowerCut& cut) {
  for (const auto& [id, writes] : files_) {
    if (loses(cut, writes.path)) putBack(writes.path, writes.oldSize, writes.overwritten);
  }
  // A file created as new.tmp and renamed to old.dat has to be renamed back before the creation
  // can be undone by removing new.tmp.
  for (auto change = entries_.rbegin(); change != entries_.rend(); ++change) {
    if (loses(cut, change->path)) undoEntry(*change);
  }
}

}  // namespace harrowix::testkit
