#include "support/fault_env.h"

#include <cctype>

namespace harrowix::testkit {

namespace {

std::string lowerBaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

class FaultFile : public File {
 public:
  FaultFile(FaultEnv& env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}

  int64_t read(void* buffer, size_t n) override {
    if (fail(FaultOp::kRead)) return -1;
    return base_->read(buffer, n);
  }
  bool write(const void* buffer, size_t n) override {
    if (const Fault* f = env_.note(FaultOp::kWrite, path())) {
      size_t stored = f->storedBytes < n ? f->storedBytes : n;
      if (stored > 0) (void)base_->write(buffer, stored);
      errno = f->error;
      return false;
    }
    return base_->write(buffer, n);
  }
  bool tell(int64_t* position) override { return !fail(FaultOp::kTell) && base_->tell(position); }
  bool seek(int64_t position) override { return !fail(FaultOp::kSeek) && base_->seek(position); }
  bool sync() override { return !fail(FaultOp::kSync) && base_->sync(); }
  bool lockExclusive() override { return !fail(FaultOp::kLock) && base_->lockExclusive(); }
  bool close() override {
    if (closed_) return base_->close();
    closed_ = true;
    bool ok = base_->close();  // the descriptor is released even when the close "fails"
    return !fail(FaultOp::kClose) && ok;
  }
  const std::string& path() const override { return base_->path(); }
  void dropReadAhead() override { base_->dropReadAhead(); }
  bool status(FileStatus* status) override { return base_->status(status); }

 private:
  bool fail(FaultOp op) {
    if (const Fault* f = env_.note(op, path())) {
      errno = f->error;
      return true;
    }
    return false;
  }

  FaultEnv& env_;
  std::unique_ptr<File> base_;
  bool closed_ = false;
};

}  // namespace

int FaultEnv::count(FaultOp op, const std::string& fileName) const {
  auto it = counts_.find({op, lowerBaseName(fileName)});
  return it == counts_.end() ? 0 : it->second;
}

const Fault* FaultEnv::note(FaultOp op, const std::string& path) {
  const std::string name = lowerBaseName(path);
  const int n = ++counts_[{op, name}];
  for (const Fault& f : faults_) {
    if (f.op == op && lowerBaseName(f.fileName) == name && f.nth == n) {
      triggered_ = true;
      return &f;
    }
  }
  return nullptr;
}

std::unique_ptr<File> FaultEnv::open(const std::string& path, OpenMode mode) {
  if (const Fault* f = note(FaultOp::kOpen, path)) {
    errno = f->error;
    return nullptr;
  }
  std::unique_ptr<File> file = base_.open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file));
}

bool FaultEnv::rename(const std::string& from, const std::string& to) {
  // A rule may name either side of the rename.
  const Fault* a = note(FaultOp::kRename, from);
  const Fault* b = lowerBaseName(from) != lowerBaseName(to) ? note(FaultOp::kRename, to) : nullptr;
  if (const Fault* f = a ? a : b) {
    errno = f->error;
    return false;
  }
  return base_.rename(from, to);
}

}  // namespace harrowix::testkit
