// A file seam for a dry run: the run goes through its own phases against the
// real board, and nothing reaches the disk. Every file is opened for reading
// only; what the run writes, creates, empties, renames and removes stays in
// memory,
// where later reads, status queries and directory listings see it, and
// every write is noted, so a caller can tell exactly what a run would change.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/env.h"

namespace harrowix {

class DryRunEnv : public EnvWrapper {
 public:
  struct Write {
    std::string path;  // as the file was opened
    int64_t offset = 0;
    int64_t length = 0;
    bool changed = false;  // the bytes differ from those there before (new bytes always do)
  };
  struct Rename {
    std::string from, to;
  };

  // Reads the board through `real`, which is never asked to open a file
  // other than for reading, nor to rename one.
  explicit DryRunEnv(Env& real);
  ~DryRunEnv() override;

  // Opens the file as the real one would, or fails where the real one would
  // fail: a missing file for kRead and kReadWrite, a directory, a file in a
  // missing directory or in one this process may not create files in (asked
  // with an access check), an existing file opened for writing that this
  // process may not write (asked with an access check, in the order the
  // run opens its files). kWriteTruncate and kAppend of a missing file
  // create it in memory; kWriteTruncate of an existing file empties it in
  // memory. Locks, flushes and closes always succeed, and so do changes of
  // mode and owner, kept in memory.
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  // Renames a file in memory, refusing what the file system would refuse: a
  // missing `from`, a directory as `to`, a rename to another mount or file
  // system (EXDEV, by the mounts of the directories that hold the two files,
  // or their devices when a mount is not known). A directory is never
  // renamed here.
  bool rename(const std::string& from, const std::string& to) override;
  // Removes a file in memory, refusing what the file system would refuse: a
  // missing file, a directory, a file in a directory this process may not
  // change (asked with an access check).
  bool remove(const std::string& path) override;
  bool status(const std::string& path, FileStatus* status) override;
  bool identity(const std::string& path, FileStatus* status) override {
    return this->status(path, status);
  }
  // A path the run has made, emptied or renamed a file to names a file;
  // any other is asked of the real file system.
  bool linkStatus(const std::string& path, FileStatus* status) override;
  // Links are the real file system's: the dry run makes none.
  bool followLinks(const std::string& path, std::string* target) override {
    return EnvWrapper::followLinks(path, target) || failed(false, EnvWrapper::lastError());
  }
  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override;
  // Nothing reaches the disk: always succeeds.
  bool syncDirectory(const std::string&) override { return true; }
  // Asked of the real directory, with its error as this seam's.
  bool mayCreateIn(const std::string& directory) override {
    return EnvWrapper::mayCreateIn(directory) || failed(false, EnvWrapper::lastError());
  }
  bool mayWrite(const std::string& path) override {
    return EnvWrapper::mayWrite(path) || failed(false, EnvWrapper::lastError());
  }
  int lastError() const override { return error_; }

  // Every write the run made, in order.
  const std::vector<Write>& writes() const { return writes_; }
  // Every rename that succeeded, in order.
  const std::vector<Rename>& renames() const { return renames_; }
  // Every removal that succeeded, in order, by the path as given.
  const std::vector<std::string>& removals() const { return removals_; }

 private:
  struct Node;
  class OverlayFile;

  // Whether a kCreateNew open of the path fails: a file or a link is there.
  bool createNewRefused(const std::string& path);
  std::shared_ptr<Node> realNode(const std::string& path, const FileStatus& status) const;
  timespec nextModified();
  template <typename T>
  T failed(T result, int error) {
    error_ = error;
    return result;
  }

  // The files the run has opened or renamed, by path; nullptr for a path
  // renamed away.
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::vector<Write> writes_;
  std::vector<Rename> renames_;
  std::vector<std::string> removals_;
  timespec lastModified_{};
  int error_ = 0;
};

}  // namespace harrowix
