#include "bbsfiles/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace harrowix {

namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { close(); }

  int64_t read(void* buffer, size_t n) override {
    auto* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < n) {
      ssize_t got = ::read(fd_, out + total, n - total);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return -1;
      }
      if (got == 0)
        break;
      total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
  }

  bool write(const void* buffer, size_t n) override {
    const auto* in = static_cast<const char*>(buffer);
    size_t total = 0;
    // A short write is continued until the buffer is stored or write fails.
    while (total < n) {
      ssize_t put = ::write(fd_, in + total, n - total);
      if (put < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      total += static_cast<size_t>(put);
    }
    return true;
  }

  bool tell(int64_t* position) override {
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
      return false;
    *position = at;
    return true;
  }

  bool seek(int64_t position) override { return ::lseek(fd_, position, SEEK_SET) >= 0; }

  bool sync() override { return ::fsync(fd_) == 0; }

  bool lockExclusive() override { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

  bool close() override {
    if (fd_ < 0)
      return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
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
    if (fd < 0)
      return nullptr;
    // A directory opens for reading but is no file of the board.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, path);
  }

  bool rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool status(const std::string& path, FileStatus* status) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return false;
    status->isDirectory = S_ISDIR(st.st_mode);
    status->size = st.st_size;
    status->modified = st.st_mtim;
    return true;
  }

  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
      return false;
    names->clear();
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names->push_back(name);
    }
    ::closedir(dir);
    return true;
  }
};

}  // namespace

Env& posixEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace harrowix
