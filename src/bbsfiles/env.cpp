#include "bbsfiles/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace harrowix {

namespace {

void fillStatus(const struct stat& st, FileStatus* status) {
  status->isDirectory = S_ISDIR(st.st_mode);
  status->size = st.st_size;
  status->modified = st.st_mtim;
  status->device = static_cast<uint64_t>(st.st_dev);
}

// Reads ahead in large blocks while a file is read in order, and keeps its
// position in memory, so walking a file record by record costs a system call
// per block rather than three per record. Writes go to the file at once,
// except in files created empty, whose writes are gathered into blocks and
// written out when the block is full, on sync and on close.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path, OpenMode mode)
      : fd_(fd), path_(std::move(path)), mode_(mode) {}
  ~PosixFile() override { close(); }

  int64_t read(void* buffer, size_t n) override {
    if (!flushPending()) return failed(-1);
    auto* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < n) {
      const int64_t at = position_ + static_cast<int64_t>(total);
      if (at >= aheadStart_ && at < aheadStart_ + static_cast<int64_t>(aheadLength_)) {
        const size_t offset = static_cast<size_t>(at - aheadStart_);
        const size_t take = std::min(n - total, aheadLength_ - offset);
        std::memcpy(out + total, ahead_.get() + offset, take);
        total += take;
        continue;
      }
      // In order: fill a block. Elsewhere: read just what is asked.
      const bool inOrder = at == lastReadEnd_;
      int64_t got;
      if (inOrder) {
        // The block grows while the file is read in order, so a small file
        // costs a small buffer.
        const size_t want =
            std::max(std::min(kReadAhead, 2 * aheadCapacity_ + kFirstBlock), n - total);
        if (want > aheadCapacity_) {
          ahead_.reset(new char[want]);
          aheadCapacity_ = want;
        }
        got = preadFully(ahead_.get(), aheadCapacity_, at);
        aheadLength_ = got > 0 ? static_cast<size_t>(got) : 0;
        aheadStart_ = at;
        if (got <= 0) {
          if (got < 0) return failed(-1);
          break;
        }
      } else {
        got = preadFully(out + total, n - total, at);
        if (got < 0) return failed(-1);
        total += static_cast<size_t>(got);
        break;
      }
    }
    position_ += static_cast<int64_t>(total);
    lastReadEnd_ = position_;
    return static_cast<int64_t>(total);
  }

  bool write(const void* buffer, size_t n) override {
    const auto* in = static_cast<const char*>(buffer);
    if (mode_ == OpenMode::kAppend) return writeFully(in, n, -1) || failed(false);
    if (mode_ == OpenMode::kWriteTruncate) {
      pending_.insert(pending_.end(), in, in + n);
      position_ += static_cast<int64_t>(n);
      return pending_.size() < kWriteBehind || flushPending() || failed(false);
    }
    if (!writeFully(in, n, position_)) return failed(false);
    // Keep the read-ahead block the same as the file.
    const int64_t end = position_ + static_cast<int64_t>(n);
    const int64_t aheadEnd = aheadStart_ + static_cast<int64_t>(aheadLength_);
    const int64_t from = std::max(position_, aheadStart_), to = std::min(end, aheadEnd);
    if (from < to) {
      std::memcpy(ahead_.get() + (from - aheadStart_), in + (from - position_),
                  static_cast<size_t>(to - from));
    }
    position_ = end;
    return true;
  }

  bool tell(int64_t* position) override {
    *position = position_;
    return true;
  }

  bool seek(int64_t position) override {
    if (position < 0) {
      error_ = EINVAL;
      return false;
    }
    if (!flushPending()) return failed(false);
    position_ = position;
    return true;
  }

  bool sync() override { return (flushPending() && ::fsync(fd_) == 0) || failed(false); }

  bool lockExclusive() override { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || failed(false); }

  bool status(FileStatus* status) override {
    struct stat st;
    if (!flushPending() || ::fstat(fd_, &st) != 0) return failed(false);
    fillStatus(st, status);
    return true;
  }

  void dropReadAhead() override {
    aheadLength_ = 0;
    aheadStart_ = 0;
  }

  bool close() override {
    if (fd_ < 0) return true;
    const bool flushed = flushPending() || failed(false);
    const int rc = ::close(fd_);
    if (rc != 0 && flushed) error_ = errno;
    fd_ = -1;
    return flushed && rc == 0;
  }

  const std::string& path() const override { return path_; }
  int lastError() const override { return error_; }

 private:
  static constexpr size_t kFirstBlock = 8 * 1024;
  static constexpr size_t kReadAhead = 256 * 1024;
  static constexpr size_t kWriteBehind = 256 * 1024;

  // Notes errno as the error of a failed call and returns `result`.
  template <typename T>
  T failed(T result) {
    error_ = errno;
    return result;
  }

  int64_t preadFully(char* out, size_t n, int64_t at) {
    size_t total = 0;
    while (total < n) {
      const ssize_t got = ::pread(fd_, out + total, n - total, at + static_cast<int64_t>(total));
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
  }

  // Stores the whole buffer at `at` (or at the end, when `at` is -1),
  // continuing a short write until it is done or fails.
  bool writeFully(const char* in, size_t n, int64_t at) {
    size_t total = 0;
    while (total < n) {
      const ssize_t put =
          at < 0 ? ::write(fd_, in + total, n - total)
                 : ::pwrite(fd_, in + total, n - total, at + static_cast<int64_t>(total));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      total += static_cast<size_t>(put);
    }
    return true;
  }

  bool flushPending() {
    if (pending_.empty()) return true;
    const int64_t at = position_ - static_cast<int64_t>(pending_.size());
    const bool ok = writeFully(pending_.data(), pending_.size(), at);
    pending_.clear();
    return ok;
  }

  int fd_;
  std::string path_;
  OpenMode mode_;
  int64_t position_ = 0;
  int64_t lastReadEnd_ = 0;
  std::unique_ptr<char[]> ahead_;
  size_t aheadCapacity_ = 0;
  size_t aheadLength_ = 0;
  int64_t aheadStart_ = 0;
  std::vector<char> pending_;
  int error_ = 0;
};

class PosixEnv : public Env {
 public:
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kWriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenMode::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed<std::unique_ptr<File>>(nullptr);
    // A directory opens for reading but is no file of the board (opening one
    // for writing fails by itself).
    struct stat st;
    if (mode == OpenMode::kRead) {
      const bool statted = ::fstat(fd, &st) == 0;
      if (!statted || S_ISDIR(st.st_mode)) {
        error_ = statted ? EISDIR : errno;
        ::close(fd);
        return nullptr;
      }
    }
    return std::make_unique<PosixFile>(fd, path, mode);
  }

  bool rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || failed(false);
  }

  bool status(const std::string& path, FileStatus* status) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return failed(false);
    fillStatus(st, status);
    return true;
  }

  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return failed(false);
    names->clear();
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return true;
  }

  int lastError() const override { return error_; }

 private:
  template <typename T>
  T failed(T result) {
    error_ = errno;
    return result;
  }

  int error_ = 0;
};

}  // namespace

Env& posixEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace harrowix
