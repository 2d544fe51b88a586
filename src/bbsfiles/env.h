// The one seam through which the program touches the file system. Every open,
// read, write, position query, positioning, flush to disk, lock, rename,
// removal, status query, change of mode or owner and directory listing goes
// through an Env, so tests can make any single operation fail on real files.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace harrowix {

enum class OpenMode {
  kRead,           // existing file, reading only
  kReadWrite,      // existing file, reading and writing
  kWriteTruncate,  // created if missing, emptied
  kAppend,         // created if missing, every write goes to the end
  // Created, for writing: fails on any file or link there (EEXIST), so no
  // link is ever followed.
  kCreateNew,
};

// What a read returned: `bytes` read into the start of the buffer, and
// whether a failed read ended it there. Fewer bytes than asked without a
// failure means the end of the file.
struct ReadResult {
  size_t bytes = 0;
  bool failed = false;
};

// What a path names, as far as the program tells kinds apart.
enum class FileType {
  kRegular,
  kDirectory,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kSymbolicLink,  // only from a status that does not follow links
  kOther,
};

struct FileStatus {
  FileType type = FileType::kRegular;
  bool isDirectory = false;  // type is kDirectory
  int64_t size = 0;
  timespec modified{};
  uint64_t device = 0;       // the file system the file is on
  uint64_t inode = 0;        // with the device, which file it is
  uint32_t permissions = 0;  // the mode's permission bits (07777)
  uint32_t owner = 0;        // user and group ids
  uint32_t group = 0;
  uint64_t hardLinks = 1;  // the names the file has
  // The mount the file is reached through, when the system tells it: a bind
  // mount of the same file system is a mount of its own, and a rename
  // between two mounts is refused like one between file systems.
  bool mountKnown = false;
  uint64_t mount = 0;
};

// Whether a rename from a directory with `a` to one with `b` stays on one
// mount: by the mounts when both are known, else by the file systems.
bool sameMount(const FileStatus& a, const FileStatus& b);

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes, continuing short reads until n bytes, the end of
  // the file or a failed read; the bytes read before a failure are returned
  // with it, so a bad block never hides the good bytes before it.
  virtual ReadResult read(void* buffer, size_t n) = 0;
  // Stores the whole buffer or fails.
  virtual bool write(const void* buffer, size_t n) = 0;
  virtual bool tell(int64_t* position) = 0;
  virtual bool seek(int64_t position) = 0;
  // Flushes the file's data to the disk.
  virtual bool sync() = 0;
  // Takes an exclusive advisory lock without waiting.
  virtual bool lockExclusive() = 0;
  // Tries a shared advisory lock without waiting and gives it back at once;
  // false with EWOULDBLOCK when another process holds the exclusive lock.
  // Only for a file this program has not locked: giving the lock back would
  // give up its own.
  virtual bool tryLockShared() = 0;
  // The status of the open file.
  virtual bool status(FileStatus* status) = 0;
  // Gives the open file these permission bits (07777).
  virtual bool setPermissions(uint32_t permissions) = 0;
  // Gives the open file this owner and group; only a privileged process may
  // give it another user (EPERM).
  virtual bool setOwner(uint32_t owner, uint32_t group) = 0;
  // Closes the file; later calls do nothing and succeed.
  virtual bool close() = 0;
  virtual const std::string& path() const = 0;
  // The system's error number of the last call that failed; 0 before any.
  virtual int lastError() const = 0;
};

// The error of an open that found a FIFO, a device or a socket, which no
// open of the seam takes for a file (a directory fails with EISDIR).
constexpr int kNotRegularFile = EINVAL;

class Env {
 public:
  virtual ~Env() = default;
  // Returns nullptr when the file cannot be opened, or is no regular file
  // (kNotRegularFile). No open waits for a FIFO's other end. A file the
  // open makes gets read and write for its owner whatever the umask.
  virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode) = 0;
  // Replaces `to` by `from` in one step.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Removes the file at `path` (a link itself, not what it leads to).
  virtual bool remove(const std::string& path) = 0;
  // The path a rename must name to replace the file at `path` rather than a
  // symbolic link there: `path` itself when it is no link (or missing), else
  // where its links lead, followed one after another.
  virtual bool followLinks(const std::string& path, std::string* target) = 0;
  virtual bool status(const std::string& path, FileStatus* status) = 0;
  // Which file `path` names, and its type and size, without its times
  // (`modified` left 0): on Linux 6.13 and later a query of a file's times
  // makes its next write take a fine-grained time and write the inode, so a
  // check of identity that asks none costs that write nothing.
  virtual bool identity(const std::string& path, FileStatus* status) {
    return this->status(path, status);
  }
  // The status of the path itself: a symbolic link there is not followed
  // but told (kSymbolicLink).
  virtual bool linkStatus(const std::string& path, FileStatus* status) = 0;
  virtual bool listDirectory(const std::string& directory, std::vector<std::string>* names) = 0;
  // Flushes the directory's entries to the disk, so that a rename in it
  // outlasts a power failure; "" is the working directory.
  virtual bool syncDirectory(const std::string& directory) = 0;
  // Whether this process may create a file in `directory` (write and search
  // access), asked without creating anything.
  virtual bool mayCreateIn(const std::string& directory) = 0;
  // Whether this process may write the existing file at `path` (write
  // access), asked without opening it.
  virtual bool mayWrite(const std::string& path) = 0;
  // The system's error number of the last call that failed; 0 before any.
  virtual int lastError() const = 0;
};

// The real file system.
Env& posixEnv();

// A file that forwards every call to another; wrappers override only what
// they change.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  ReadResult read(void* buffer, size_t n) override { return target_->read(buffer, n); }
  bool write(const void* buffer, size_t n) override { return target_->write(buffer, n); }
  bool tell(int64_t* position) override { return target_->tell(position); }
  bool seek(int64_t position) override { return target_->seek(position); }
  bool sync() override { return target_->sync(); }
  bool lockExclusive() override { return target_->lockExclusive(); }
  bool tryLockShared() override { return target_->tryLockShared(); }
  bool status(FileStatus* status) override { return target_->status(status); }
  bool setPermissions(uint32_t permissions) override {
    return target_->setPermissions(permissions);
  }
  bool setOwner(uint32_t owner, uint32_t group) override { return target_->setOwner(owner, group); }
  bool close() override { return target_->close(); }
  const std::string& path() const override { return target_->path(); }
  int lastError() const override { return target_->lastError(); }

 protected:
  File& target() { return *target_; }

 private:
  std::unique_ptr<File> target_;
};

// An Env that forwards every call to another, as fault-injecting and
// read-only envs start from.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    return target_.open(path, mode);
  }
  bool rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  bool remove(const std::string& path) override { return target_.remove(path); }
  bool followLinks(const std::string& path, std::string* target) override {
    return target_.followLinks(path, target);
  }
  bool status(const std::string& path, FileStatus* status) override {
    return target_.status(path, status);
  }
  bool identity(const std::string& path, FileStatus* status) override {
    return target_.identity(path, status);
  }
  bool linkStatus(const std::string& path, FileStatus* status) override {
    return target_.linkStatus(path, status);
  }
  bool listDirectory(const std::string& directory, std::vector<std::string>* names) override {
    return target_.listDirectory(directory, names);
  }
  bool syncDirectory(const std::string& directory) override {
    return target_.syncDirectory(directory);
  }
  bool mayCreateIn(const std::string& directory) override { return target_.mayCreateIn(directory); }
  bool mayWrite(const std::string& path) override { return target_.mayWrite(path); }
  int lastError() const override { return target_.lastError(); }

 protected:
  Env& target() { return target_; }

 private:
  Env& target_;
};

}  // namespace harrowix
