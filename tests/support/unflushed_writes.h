// What a power failure may lose, kept as a key-value store's fault-injecting
// env keeps it: for each file, the bytes each write since the file's last
// flush overwrote and the size the file had before the first of them; for
// each directory, the files created in it and the renames into it since its
// last flush, with the file a rename replaced. lose() puts all of that back,
// of every file or of the files of one name only (the others keep their
// writes, as a disk that wrote some files back and not others).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace harrowix::testkit {

// Which unflushed writes a power cut loses: none, every file's, or those of
// the files whose name is `file` (a rename is the name of its target).
struct PowerCut {
  bool loses = false;
  std::string file;  // empty: every file

  static PowerCut none() { return {}; }
  static PowerCut allFiles() { return {true, ""}; }
  static PowerCut only(std::string name) { return {true, std::move(name)}; }
};

// "every file" or "users.dat only", for messages.
std::string describe(const PowerCut& cut);

class UnflushedWrites {
 public:
  // A file by its device and inode, which a rename keeps.
  using FileId = std::pair<uint64_t, uint64_t>;

  // Before a write of `length` bytes at `offset` to the file `id`, now at
  // `path`, or before an open that empties it (offset 0, its whole length).
  void beforeWrite(FileId id, const std::string& path, int64_t offset, int64_t length);
  // After a flush of the file: its writes are kept.
  void flushed(FileId id);
  // After an open that created the file at `path`.
  void created(const std::string& path);
  // Before a rename of `from` over `to`, and after it succeeded.
  void beforeRename(const std::string& to);
  void renamed(const std::string& from, const std::string& to);
  // After a flush of a directory: what was created and renamed in it stays.
  void directoryFlushed(const std::string& directory);

  // Puts back what `cut` loses, the newest first.
  void lose(const PowerCut& cut);

 private:
  struct FileWrites {
    std::string path;  // where the file is now
    int64_t oldSize = 0;
    std::vector<std::pair<int64_t, Bytes>> overwritten;
  };
  struct EntryChange {
    FileId directory;
    std::string path;  // the file created, or a rename's target
    std::string from;  // a rename's source; empty for a file created
    std::optional<Bytes> replaced;
    mode_t replacedMode = 0;
  };

  void undoEntry(const EntryChange& change);

  std::map<FileId, FileWrites> files_;
  std::vector<EntryChange> entries_;
  // The file a rename under way replaces: which one, its bytes and mode.
  struct Replaced {
    FileId id;
    Bytes bytes;
    mode_t mode = 0;
  };
  std::optional<Replaced> replaced_;
};

}  // namespace harrowix::testkit
