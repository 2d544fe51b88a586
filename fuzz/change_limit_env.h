// An Env over the real file system that lets a run make only its first k
// changes: every change after the k-th fails with EIO and changes nothing,
// so the board is left as a kill right after the k-th change leaves it,
// while the run goes on in-process to its stop. A change is counted as
// tests/support/cut_env.h counts one: an open that empties or creates a
// file, a write of at least one byte, a rename, a remove.
#pragma once

#include <memory>
#include <string>

#include "bbsfiles/env.h"

namespace harrowix::fuzzing {

class ChangeLimitEnv : public EnvWrapper {
 public:
  // `allowed` 0 lets every change through.
  explicit ChangeLimitEnv(int allowed, Env& base = posixEnv())
      : EnvWrapper(base), allowed_(allowed) {}

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  int lastError() const override { return refused_ ? EIO : EnvWrapper::lastError(); }

  // Whether the next change may go through; counts it when it may.
  bool admit();
  // Whether a change was refused.
  bool cut() const { return cut_; }

 private:
  bool refuse() {
    refused_ = true;
    return false;
  }

  int allowed_;
  int changes_ = 0;
  bool cut_ = false;
  bool refused_ = false;  // the last call was refused here
};

}  // namespace harrowix::fuzzing
