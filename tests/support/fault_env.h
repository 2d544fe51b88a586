// An Env over the real file system that can make one chosen operation fail:
// "the 3rd write to email.hdr stores 100 bytes, then fails with ENOSPC", "the
// 2nd read of users.idx reads 400 bytes, then fails with EIO".
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bbsfiles/env.h"

namespace harrowix::testkit {

// kStatus is the status query of a path (Env::status), not of an open file.
// kLockShared: a shared lock tried and given back; kMayCreate: the access
// check of a directory (its base name, "." for the current one);
// kSetPermissions and kSetOwner: a change of an open file's mode, owner and
// group.
enum class FaultOp {
  kOpen,
  kRead,
  kWrite,
  kTell,
  kSeek,
  kSync,
  kLock,
  kClose,
  kRename,
  kStatus,
  kLockShared,
  kMayCreate,
  kRemove,
  kSetPermissions,
  kSetOwner,
};

struct Fault {
  FaultOp op;
  std::string fileName;  // base name, matched without regard to case
  int nth = 1;           // the nth such operation on files of that name, from 1
  // A failing write stores this much in the file first, a failing read this
  // much in the buffer (read from the file, as a bad block further on would).
  size_t storedBytes = 0;
  int error = EIO;
  // Not 0: the operation raises this signal and then goes on unharmed, as a
  // signal that comes in the middle of it would.
  int signal = 0;
  // Every such operation from the nth on fails, as a bad block fails each
  // read that reaches it: a walk read again meets the fault again. For a
  // read the bad block lies where the nth read met it (its position and
  // storedBytes on): a read that ends before it goes through.
  bool lasting = false;
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& base = posixEnv()) : EnvWrapper(base) {}

  void add(const Fault& fault) { faults_.push_back(fault); }
  // From now on the env refuses what a user without write access to the
  // board is refused: every open other than for reading, every rename and
  // every access check of a directory fail with EACCES (counted as ops).
  void refuseWrites() { refuseWrites_ = true; }
  // From now on a rename of a file of that base name (either side, without
  // regard to case) between two directories fails with EXDEV, as one
  // between two mounts does; within one directory it goes through.
  void refuseRenamesAcrossDirectories(const std::string& fileName);
  // How many operations of a kind were made on files of that base name.
  int count(FaultOp op, const std::string& fileName) const;
  // How many bytes reads returned from files of that base name, and how
  // many bytes writes stored in them.
  int64_t bytesRead(const std::string& fileName) const;
  int64_t bytesWritten(const std::string& fileName) const;
  // Whether a fault was triggered.
  bool triggered() const { return triggered_; }

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  bool status(const std::string& path, FileStatus* status) override;
  // Counted and failed as a status query (kStatus).
  bool identity(const std::string& path, FileStatus* status) override;
  bool linkStatus(const std::string& path, FileStatus* status) override {
    return target().linkStatus(path, status) || failedBelow();
  }
  bool followLinks(const std::string& path, std::string* resolved) override {
    return target().followLinks(path, resolved) || failedBelow();
  }
  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override {
    return target().listDirectory(directory, names) || failedBelow();
  }
  // A kSync fault on the directory's base name fails it.
  bool syncDirectory(const std::string& directory) override;
  bool mayCreateIn(const std::string& directory) override;
  bool mayWrite(const std::string& path) override {
    return target().mayWrite(path) || failedBelow();
  }
  // The injected error when the last failure was injected, else the real one.
  int lastError() const override { return error_; }

  // Counts the operation; returns the fault to apply, if any.
  const Fault* note(FaultOp op, const std::string& path);
  // Where a lasting read fault's bad block lies: `at` when first asked.
  int64_t badSpot(const Fault* fault, int64_t at) {
    return badSpots_.emplace(fault, at).first->second;
  }
  // Counts the bytes a read returned, or a write stored.
  void noteBytesRead(const std::string& path, int64_t bytes);
  void noteBytesWritten(const std::string& path, int64_t bytes);

 private:
  bool failedBelow() {
    error_ = target().lastError();
    return false;
  }
  bool refused() {
    error_ = errno = EACCES;
    return false;
  }

  std::vector<Fault> faults_;
  int error_ = 0;
  std::map<std::pair<FaultOp, std::string>, int> counts_;
  std::map<std::string, int64_t> bytesRead_;
  std::map<std::string, int64_t> bytesWritten_;
  std::map<const Fault*, int64_t> badSpots_;
  bool triggered_ = false;
  bool refuseWrites_ = false;
  std::string oneDirectoryRenames_;  // lower-case base name; empty: none
};

}  // namespace harrowix::testkit
