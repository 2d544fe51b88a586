#include "bbsfiles/written_files.h"

#include <algorithm>

namespace harrowix {

namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
}  // namespace

class WrittenFiles::Tracked : public FileWrapper {
 public:
  Tracked(WrittenFiles& owner, std::unique_ptr<File> file, bool created)
      : FileWrapper(std::move(file)), owner_(&owner), created_(created) {
    owner_->open_.push_back(this);
  }
  ~Tracked() override { (void)close(); }

  bool write(const void* buffer, size_t n) override {
    // A failed write may have stored some of its bytes.
    if (n > 0) unflushed_ = true;
    return target().write(buffer, n);
  }
  // A file this Env created gets its name flushed with its first flush, so
  // no change it covers outlasts a power failure that it does not.
  bool sync() override {
    if (!target().sync()) return false;
    unflushed_ = false;
    return !owner_ || nameFlushed(owner_->target());
  }
  int lastError() const override {
    return directoryError_ ? directoryError_ : FileWrapper::lastError();
  }
  bool close() override {
    if (!owner_) return target().close();
    WrittenFiles& owner = *owner_;
    owner.open_.erase(std::find(owner.open_.begin(), owner.open_.end(), this));
    owner_ = nullptr;
    if (unflushed_ && !sync()) {
      owner.fail(path(), lastError());
      owner.failedAtClose_ = true;
    }
    return target().close();
  }

  bool unflushed() const { return unflushed_; }
  // The directory's entry of a file this Env created is flushed once.
  bool nameFlushed(Env& env) {
    if (!created_) return true;
    if (!env.syncDirectory(directoryOf(path()))) {
      directoryError_ = env.lastError();
      return false;
    }
    created_ = false;
    return true;
  }
  void directoryFlushed(const std::string& directory) {
    if (directoryOf(path()) == directory) created_ = false;
  }
  void orphan() { owner_ = nullptr; }

 private:
  WrittenFiles* owner_;
  bool created_;
  bool unflushed_ = false;
  int directoryError_ = 0;
};

WrittenFiles::~WrittenFiles() {
  for (Tracked* file : open_)
    file->orphan();
}

std::unique_ptr<File> WrittenFiles::open(const std::string& path, OpenMode mode) {
  // A temporary made new means nothing until its replacement flushes it
  // and renames it over the file it replaces.
  if (mode == OpenMode::kRead || mode == OpenMode::kCreateNew) return target().open(path, mode);
  FileStatus status;
  const bool existed = mode == OpenMode::kReadWrite || target().status(path, &status);
  std::unique_ptr<File> file = target().open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<Tracked>(*this, std::move(file), !existed);
}

bool WrittenFiles::syncDirectory(const std::string& directory) {
  if (!target().syncDirectory(directory)) return false;
  for (Tracked* file : open_)
    file->directoryFlushed(directory);
  return true;
}

void WrittenFiles::fail(const std::string& path, int error) {
  failedPath_ = path;
  failedError_ = error;
}

bool WrittenFiles::flushed(Tracked& file) {
  if (file.unflushed() && !file.sync()) {
    fail(file.path(), file.lastError());
    return false;
  }
  if (!file.nameFlushed(target())) {
    fail(directoryOf(file.path()).empty() ? "." : directoryOf(file.path()), target().lastError());
    return false;
  }
  return true;
}

bool WrittenFiles::commit(File& last, bool andLast) {
  if (failedAtClose_) {
    failedAtClose_ = false;
    return false;
  }
  Tracked* own = nullptr;
  for (Tracked* file : open_) {
    if (file == &last) {
      own = file;
    } else if (!flushed(*file)) {
      return false;
    }
  }
  if (!andLast) return true;
  if (own) return flushed(*own);
  if (last.sync()) return true;
  fail(last.path(), last.lastError());
  return false;
}

}  // namespace harrowix
