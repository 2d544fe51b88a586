#include "bbsfiles/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace harrowix {

namespace {

// Notes errno in `error` as the error of a failed call and returns `result`.
template <typename T>
T failed(int& error, T result) {
  error = errno;
  return result;
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  if (S_ISLNK(mode)) return FileType::kSymbolicLink;
  return FileType::kOther;
}

void setType(mode_t mode, FileStatus* status) {
  status->type = typeOf(mode);
  status->isDirectory = status->type == FileType::kDirectory;
}

void fillStatus(const struct stat& st, FileStatus* status) {
  *status = FileStatus{};
  setType(st.st_mode, status);
  status->size = st.st_size;
  status->modified = st.st_mtim;
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
  status->permissions = static_cast<uint32_t>(st.st_mode & 07777);
  status->owner = static_cast<uint32_t>(st.st_uid);
  status->group = static_cast<uint32_t>(st.st_gid);
  status->hardLinks = static_cast<uint64_t>(st.st_nlink);
}

// How a status query treats a symbolic link at the path.
enum class Links { kFollow, kNoFollow };

// The status of `path`, or of the open file `fd` when `path` is null, with
// the mount when the kernel tells it; a kernel without statx gets stat.
bool statusOf(int fd, const char* path, FileStatus* status, Links links = Links::kFollow) {
  struct statx sx;
  const int flags = !path ? AT_EMPTY_PATH : links == Links::kNoFollow ? AT_SYMLINK_NOFOLLOW : 0;
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_MTIME |
                        STATX_INO | STATX_NLINK | STATX_MNT_ID;
  if (::statx(path ? AT_FDCWD : fd, path ? path : "", flags, mask, &sx) == 0) {
    *status = FileStatus{};
    setType(sx.stx_mode, status);
    status->size = static_cast<int64_t>(sx.stx_size);
    status->modified.tv_sec = sx.stx_mtime.tv_sec;
    status->modified.tv_nsec = sx.stx_mtime.tv_nsec;
    status->device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    status->inode = static_cast<uint64_t>(sx.stx_ino);
    status->permissions = sx.stx_mode & 07777u;
    status->owner = sx.stx_uid;
    status->group = sx.stx_gid;
    status->hardLinks = sx.stx_nlink;
    status->mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    if (status->mountKnown) status->mount = sx.stx_mnt_id;
    return true;
  }
  if (errno != ENOSYS) return false;
  struct stat st;
  const int rc = !path                       ? ::fstat(fd, &st)
                 : links == Links::kNoFollow ? ::lstat(path, &st)
                                             : ::stat(path, &st);
  if (rc != 0) return false;
  fillStatus(st, status);
  return true;
}

// Which file `path` names, its type and size, with no time asked; a kernel
// without statx gets the whole status.
bool identityOf(const char* path, FileStatus* status) {
  struct statx sx;
  if (::statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_SIZE | STATX_INO, &sx) == 0) {
    *status = FileStatus{};
    setType(sx.stx_mode, status);
    status->size = static_cast<int64_t>(sx.stx_size);
    status->device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    status->inode = static_cast<uint64_t>(sx.stx_ino);
    return true;
  }
  return errno == ENOSYS && statusOf(-1, path, status);
}

// A plain file: each read and write is the system calls it asks for. The
// position is kept in memory, so a position query or a positioning costs no
// system call.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path, OpenMode mode)
      : fd_(fd), path_(std::move(path)), append_(mode == OpenMode::kAppend) {}
  ~PosixFile() override { close(); }

  ReadResult read(void* buffer, size_t n) override {
    auto* out = static_cast<char*>(buffer);
    ReadResult result;
    while (result.bytes < n) {
      const ssize_t got = ::pread(fd_, out + result.bytes, n - result.bytes,
                                  position_ + static_cast<int64_t>(result.bytes));
      if (got < 0) {
        if (errno == EINTR) continue;
        result.failed = failed(error_, true);
        break;
      }
      if (got == 0) break;
      result.bytes += static_cast<size_t>(got);
    }
    position_ += static_cast<int64_t>(result.bytes);
    return result;
  }

  // Continues a short write until the whole buffer is stored or a write fails.
  bool write(const void* buffer, size_t n) override {
    const auto* in = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < n) {
      const ssize_t put =
          append_ ? ::write(fd_, in + total, n - total)
                  : ::pwrite(fd_, in + total, n - total, position_ + static_cast<int64_t>(total));
      if (put < 0) {
        if (errno == EINTR) continue;
        return failed(error_, false);
      }
      total += static_cast<size_t>(put);
    }
    if (!append_) position_ += static_cast<int64_t>(n);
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
    position_ = position;
    return true;
  }

  bool sync() override { return ::fsync(fd_) == 0 || failed(error_, false); }

  bool lockExclusive() override {
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || failed(error_, false);
  }

  bool tryLockShared() override {
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) return failed(error_, false);
    (void)::flock(fd_, LOCK_UN);
    return true;
  }

  bool status(FileStatus* status) override {
    return statusOf(fd_, nullptr, status) || failed(error_, false);
  }

  bool setPermissions(uint32_t permissions) override {
    return ::fchmod(fd_, static_cast<mode_t>(permissions & 07777)) == 0 || failed(error_, false);
  }

  bool setOwner(uint32_t owner, uint32_t group) override {
    return ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ||
           failed(error_, false);
  }

  bool close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || failed(error_, false);
  }

  const std::string& path() const override { return path_; }
  int lastError() const override { return error_; }

 private:
  int fd_;
  std::string path_;
  bool append_;  // every write goes to the end, wherever the position is
  int64_t position_ = 0;
  int error_ = 0;
};

// Opens `path` with `flags`; `made` tells whether this open made the file.
// A create is tried as a create of a new file first, so a file that was
// there is opened as it is.
int openFile(const std::string& path, int flags, bool* made) {
  *made = false;
  if ((flags & O_CREAT) == 0) return ::open(path.c_str(), flags);
  if ((flags & O_EXCL) == 0) {
    const int fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
      *made = fd >= 0;
      return fd;
    }
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  *made = fd >= 0 && (flags & O_EXCL) != 0;
  return fd;
}

// A file the program makes keeps read and write for its owner whatever the
// umask, so the account that owns it can go on using it.
bool ownerMayReadAndWrite(int fd, mode_t mode) {
  constexpr mode_t kOwnerBits = S_IRUSR | S_IWUSR;
  if ((mode & kOwnerBits) == kOwnerBits) return true;
  return ::fchmod(fd, (mode & 07777) | kOwnerBits) == 0;
}

class PosixEnv : public Env {
 public:
  // As many links as the system follows in one path.
  static constexpr int kMostLinks = 40;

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
      case OpenMode::kCreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // No open waits: a FIFO or a device opens at once (or fails), and is
    // refused below. A signal that ends the open is not retried away: the
    // open fails, and the run's interrupt check ends it.
    bool made = false;
    const int fd = openFile(path, flags | O_NONBLOCK, &made);
    if (fd < 0) return failed<std::unique_ptr<File>>(error_, nullptr);
    // Only a regular file is a file of the board.
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
      error_ = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
      ::close(fd);
      return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (made && !ownerMayReadAndWrite(fd, st.st_mode))) {
      error_ = errno;
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, path, mode);
  }

  bool rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || failed(error_, false);
  }

  bool remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 || failed(error_, false);
  }

  bool followLinks(const std::string& path, std::string* target) override {
    std::string at = path;
    for (int links = 0; links <= kMostLinks; ++links) {
      struct stat st;
      if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = at;
        return true;
      }
      std::string next(static_cast<size_t>(st.st_size) + 1, '\0');
      ssize_t length;
      // A link may change between the two calls: read until it fits.
      while ((length = ::readlink(at.c_str(), next.data(), next.size())) >= 0 &&
             static_cast<size_t>(length) == next.size())
        next.resize(2 * next.size());
      if (length < 0) return failed(error_, false);
      next.resize(static_cast<size_t>(length));
      // A relative link leads from the directory that holds it.
      const size_t slash = at.rfind('/');
      if (!next.empty() && next[0] != '/' && slash != std::string::npos)
        next = at.substr(0, slash + 1) + next;
      at = next;
    }
    error_ = ELOOP;
    return false;
  }

  bool status(const std::string& path, FileStatus* status) override {
    return statusOf(-1, path.c_str(), status) || failed(error_, false);
  }

  bool identity(const std::string& path, FileStatus* status) override {
    return identityOf(path.c_str(), status) || failed(error_, false);
  }

  bool linkStatus(const std::string& path, FileStatus* status) override {
    return statusOf(-1, path.c_str(), status, Links::kNoFollow) || failed(error_, false);
  }

  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return failed(error_, false);
    names->clear();
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    ::closedir(dir);
    return true;
  }

  bool syncDirectory(const std::string& directory) override {
    const char* where = directory.empty() ? "." : directory.c_str();
    const int fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(error_, false);
    const bool ok = ::fsync(fd) == 0;
    if (!ok) error_ = errno;
    ::close(fd);
    return ok;
  }

  bool mayCreateIn(const std::string& directory) override {
    const char* where = directory.empty() ? "." : directory.c_str();
    return ::access(where, W_OK | X_OK) == 0 || failed(error_, false);
  }

  bool mayWrite(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 || failed(error_, false);
  }

  int lastError() const override { return error_; }

 private:
  int error_ = 0;
};

}  // namespace

bool sameMount(const FileStatus& a, const FileStatus& b) {
  if (a.mountKnown && b.mountKnown) return a.mount == b.mount;
  return a.device == b.device;
}

Env& posixEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace harrowix
