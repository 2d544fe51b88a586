// The files a program wrote and has not flushed yet, so that a record that
// says a change is complete reaches the disk only after the change: an Env
// that forwards every call and notes, of each file it opened for writing,
// whether it was written since its last flush. commit() flushes each of them
// and then the record's own file, as a database flushes its data before the
// log record that commits it. A temporary made new (kCreateNew) is left to
// the replacement that flushes it before its rename. A file written since its last flush is flushed
// when it closes, since a closed file can no longer be; a file it created
// gets its directory flushed at the first commit that flushes it (unless the
// directory was flushed through it since), so its name outlasts a power
// failure with its bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/env.h"

namespace harrowix {

class WrittenFiles : public EnvWrapper {
 public:
  explicit WrittenFiles(Env& target) : EnvWrapper(target) {}
  ~WrittenFiles() override;
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  // Also flushes the names of the files created there, as far as they go.
  bool syncDirectory(const std::string& directory) override;

  // Flushes every file opened here for writing and written since its last
  // flush, other than `last`, then `last` (opened here or not). False at the
  // first flush that fails, `last`'s not made; a flush at a close that
  // failed since the last commit fails it too. failedPath() and
  // failedError() then say which file and why. Without `andLast`, `last`
  // is left unflushed.
  bool commit(File& last, bool andLast = true);
  const std::string& failedPath() const { return failedPath_; }
  int failedError() const { return failedError_; }

  class Tracked;  // a file opened for writing

 private:
  friend class Tracked;
  bool flushed(Tracked& file);
  void fail(const std::string& path, int error);

  std::vector<Tracked*> open_;
  std::string failedPath_;
  int failedError_ = 0;
  bool failedAtClose_ = false;
};

}  // namespace harrowix
