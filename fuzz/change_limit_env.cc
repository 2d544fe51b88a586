/*
 * Refuses file changes once a run has made its allowed number of them. Opens, renames and removes
 * ask admit() first, and each opened file comes back wrapped so that its writes draw on the same
 * counter. The environment must therefore outlive the files it opened, which keep a reference to
 * it.
 */
#include "change_limit_env.h"

#include <cerrno>

namespace harrowix::fuzzing {

namespace {

class LimitedFile : public FileWrapper {
 public:
  LimitedFile(ChangeLimitEnv& env, std::unique_ptr<File> base)
      : FileWrapper(std::move(base)), env_(env) {}
  bool write(const void* buffer, size_t n) override {
    refused_ = n > 0 && !env_.admit();
    return refused_ ? false : target().write(buffer, n);
  }
  int lastError() const override { return refused_ ? EIO : FileWrapper::lastError(); }

 private:
  ChangeLimitEnv& env_;
  bool refused_ = false;
};

}  // namespace

bool ChangeLimitEnv::admit() {
  // With allowed_ at 3, changes_ is 0, 1 and 2 for the calls let through; the fourth finds 3 and
  // is refused. A refused call leaves changes_ alone, so later ones are refused too.
  if (allowed_ > 0 && changes_ >= allowed_) {
    cut_ = true;
    return false;
  }
  ++changes_;
  return true;
}

std::unique_ptr<File> ChangeLimitEnv::open(const std::string& path, OpenMode mode) {
  refused_ = false;
  FileStatus status;
  const bool creates =
      mode == OpenMode::kWriteTruncate || mode == OpenMode::kAppend || mode == OpenMode::kCreateNew;
  // Only an open that empties or makes a file changes one.
  const bool changes =
      mode == OpenMode::kWriteTruncate || (creates && !target().status(path, &status));
  if (changes && !admit()) {
    refuse();
    return nullptr;
  }
  std::unique_ptr<File> file = target().open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<LimitedFile>(*this, std::move(file));
}

bool ChangeLimitEnv::rename(const std::string& from, const std::string& to) {
  // Cleared so that lastError() gives the base's error unless this very call is refused.
  refused_ = false;
  return admit() ? target().rename(from, to) : refuse();
}

bool ChangeLimitEnv::remove(const std::string& path) {
  refused_ = false;
  FileStatus status;
  // A remove of nothing changes nothing.
  if (!target().linkStatus(path, &status)) return target().remove(path);
  return admit() ? target().remove(path) : refuse();
}

}  // namespace harrowix::fuzzing
