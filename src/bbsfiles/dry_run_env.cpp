#include "bbsfiles/dry_run_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// The path with empty and "." components dropped, so one file has one key.
std::string normalPath(const std::string& path) {
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? "." : out;
}

// The directory that holds a normalised path.
std::string baseNameOf(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace

// A file as the run sees it: the first baseSize bytes of a real file, zeros
// after them, and over both the runs of bytes the run has written.
struct DryRunEnv::Node {
  static constexpr size_t kLargestRun = 1 << 20;

  std::string realPath;  // empty once emptied or for a file made in memory
  int64_t baseSize = 0;
  int64_t size = 0;
  // Runs of written bytes by their start; they never overlap, and a run
  // grows at its end up to kLargestRun, so no run is copied whole too often.
  std::map<int64_t, std::vector<uint8_t>> written;
  bool touched = false;  // written to or emptied: the status is the node's own
  timespec modified{};
  uint64_t device = 0;
  uint64_t inode = 0;  // the real file's, or one of the env's own for a file made here
  bool mountKnown = false;
  uint64_t mount = 0;
  uint32_t permissions = 0, owner = 0, group = 0;  // the real file's, or as the run set them
  uint64_t version = 0;                            // counts the changes of the content

  // Copies bytes [at, at + n) (all below size) into `out`. When the real
  // file fails to read, the bytes before the failure are copied and counted
  // in the result.
  ReadResult read(File* real, int64_t at, uint8_t* out, size_t n) const {
    size_t fromBase = 0;
    if (real && at < baseSize) {
      fromBase = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), baseSize - at));
      if (!real->seek(at)) return ReadResult{0, true};
      const ReadResult got = real->read(out, fromBase);
      if (got.failed) {
        overlay(at, out, got.bytes);
        return got;
      }
      // A real file that has shrunk reads as zeros, like a hole.
      std::memset(out + got.bytes, 0, fromBase - got.bytes);
    }
    std::memset(out + fromBase, 0, n - fromBase);
    overlay(at, out, n);
    return ReadResult{n, false};
  }

  // Puts the bytes written in [at, at + n) over `out`.
  void overlay(int64_t at, uint8_t* out, size_t n) const {
    const int64_t end = at + static_cast<int64_t>(n);
    auto run = written.upper_bound(at);
    if (run != written.begin()) --run;
    for (; run != written.end() && run->first < end; ++run) {
      const int64_t runEnd = run->first + static_cast<int64_t>(run->second.size());
      const int64_t from = std::max(run->first, at), to = std::min(runEnd, end);
      if (from < to) {
        std::memcpy(out + (from - at), run->second.data() + (from - run->first),
                    static_cast<size_t>(to - from));
      }
    }
  }

  void store(int64_t at, const uint8_t* in, size_t n) {
    const int64_t end = at + static_cast<int64_t>(n);
    size = std::max(size, end);
    ++version;
    if (n == 0) return;
    auto next = written.upper_bound(at);
    auto first = next;
    if (next != written.begin()) {
      auto before = std::prev(next);
      std::vector<uint8_t>& bytes = before->second;
      const int64_t beforeEnd = before->first + static_cast<int64_t>(bytes.size());
      // Within one run, or at its end while it is not yet at its largest:
      // the common cases of a record rewritten in place and of a file
      // written from start to end.
      const auto grown = static_cast<size_t>(end - before->first);
      if (beforeEnd >= at && (next == written.end() || next->first >= end) &&
          (end <= beforeEnd || grown <= kLargestRun)) {
        if (end > beforeEnd) {
          if (bytes.capacity() < grown) bytes.reserve(grown + grown / 8);
          bytes.resize(grown);
        }
        std::memcpy(bytes.data() + (at - before->first), in, n);
        return;
      }
      if (beforeEnd > at) first = before;
    }
    // Otherwise the new bytes and every run they overlap become one run.
    auto last = first;
    int64_t start = at, stop = end;
    for (; last != written.end() && last->first < end; ++last) {
      start = std::min(start, last->first);
      stop = std::max(stop, last->first + static_cast<int64_t>(last->second.size()));
    }
    std::vector<uint8_t> merged(static_cast<size_t>(stop - start));
    for (auto run = first; run != last; ++run)
      std::memcpy(merged.data() + (run->first - start), run->second.data(), run->second.size());
    std::memcpy(merged.data() + (at - start), in, n);
    written.erase(first, last);
    written.emplace(start, std::move(merged));
  }

  void empty(timespec now) {
    realPath.clear();
    baseSize = size = 0;
    written.clear();
    touched = true;
    modified = now;
    ++version;
  }

  void fillStatus(FileStatus* status) const {
    *status = FileStatus{};
    status->size = size;
    status->modified = modified;
    status->device = device;
    status->inode = inode;
    status->mountKnown = mountKnown;
    status->mount = mount;
    status->permissions = permissions;
    status->owner = owner;
    status->group = group;
  }
};

// One open file: reads come from the node, writes go to it and are noted.
class DryRunEnv::OverlayFile : public File {
 public:
  OverlayFile(DryRunEnv& env, std::shared_ptr<Node> node, std::unique_ptr<File> real,
              std::string path, OpenMode mode)
      : env_(env),
        node_(std::move(node)),
        real_(std::move(real)),
        path_(std::move(path)),
        mode_(mode) {}

  ReadResult read(void* buffer, size_t n) override {
    // A file opened for writing only cannot be read, as on the disk.
    if (mode_ == OpenMode::kWriteTruncate || mode_ == OpenMode::kAppend ||
        mode_ == OpenMode::kCreateNew)
      return failed(ReadResult{0, true}, EBADF);
    if (position_ >= node_->size) return ReadResult{};
    const size_t take =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), node_->size - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    const ReadResult got = node_->read(real_.get(), position_, out, take);
    if (got.failed) {
      position_ += static_cast<int64_t>(got.bytes);
      return failed(got, real_->lastError());
    }
    // A record read is usually written back next: keep it to compare with.
    if (take <= kRememberedRead) {
      lastRead_.assign(out, out + take);
      lastReadAt_ = position_;
      lastReadVersion_ = node_->version;
    }
    position_ += static_cast<int64_t>(take);
    return got;
  }

  bool write(const void* buffer, size_t n) override {
    if (mode_ == OpenMode::kRead) return failed(false, EBADF);
    const int64_t at = mode_ == OpenMode::kAppend ? node_->size : position_;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const bool changed = differs(at, in, n);
    env_.writes_.push_back(Write{path_, at, static_cast<int64_t>(n), changed});
    // The same bytes again need no room in memory.
    if (changed) node_->store(at, in, n);
    node_->touched = true;
    node_->modified = env_.nextModified();
    position_ = at + static_cast<int64_t>(n);
    return true;
  }

  bool tell(int64_t* position) override {
    *position = position_;
    return true;
  }

  bool seek(int64_t position) override {
    if (position < 0) return failed(false, EINVAL);
    position_ = position;
    return true;
  }

  bool sync() override { return true; }
  // The dry run takes no lock, so it shows what the run does once another
  // run has let go of the board.
  bool lockExclusive() override { return true; }
  bool tryLockShared() override { return true; }

  bool status(FileStatus* status) override {
    if (node_->touched || !real_) {
      node_->fillStatus(status);
      return true;
    }
    return real_->status(status) || failed(false, real_->lastError());
  }

  // Kept in memory, so later status queries see them; a refused owner is
  // not foreseen.
  bool setPermissions(uint32_t permissions) override {
    keepStatus();
    node_->permissions = permissions & 07777u;
    return true;
  }
  bool setOwner(uint32_t owner, uint32_t group) override {
    keepStatus();
    node_->owner = owner;
    node_->group = group;
    return true;
  }

  bool close() override {
    if (real_) (void)real_->close();
    return true;
  }

  const std::string& path() const override { return path_; }
  int lastError() const override { return error_; }

 private:
  template <typename T>
  T failed(T result, int error) {
    error_ = error;
    return result;
  }

  // From now on the node's status is its own, the real file's as its start.
  void keepStatus() {
    if (node_->touched) return;
    FileStatus real;
    if (real_ && real_->status(&real)) {
      node_->modified = real.modified;
      node_->permissions = real.permissions;
      node_->owner = real.owner;
      node_->group = real.group;
    }
    node_->touched = true;
  }

  // Whether writing these bytes at `at` changes the file.
  bool differs(int64_t at, const uint8_t* in, size_t n) {
    if (at + static_cast<int64_t>(n) > node_->size) return true;
    if (n == 0) return false;
    if (at == lastReadAt_ && n == lastRead_.size() && lastReadVersion_ == node_->version)
      return std::memcmp(lastRead_.data(), in, n) != 0;
    std::vector<uint8_t> old(n);
    if (node_->read(real_.get(), at, old.data(), n).failed) return true;
    return std::memcmp(old.data(), in, n) != 0;
  }

  static constexpr size_t kRememberedRead = 4096;

  DryRunEnv& env_;
  std::shared_ptr<Node> node_;
  std::unique_ptr<File> real_;  // the node's real file, opened for reading; null without one
  std::string path_;
  OpenMode mode_;
  int64_t position_ = 0;
  int error_ = 0;
  // The last read of at most kRememberedRead bytes, while the content is
  // still as it was then.
  std::vector<uint8_t> lastRead_;
  int64_t lastReadAt_ = -1;
  uint64_t lastReadVersion_ = 0;
};

DryRunEnv::DryRunEnv(Env& real) : EnvWrapper(real) {}

DryRunEnv::~DryRunEnv() = default;

std::shared_ptr<DryRunEnv::Node> DryRunEnv::realNode(const std::string& path,
                                                     const FileStatus& status) const {
  auto node = std::make_shared<Node>();
  node->realPath = path;
  node->baseSize = node->size = status.size;
  node->modified = status.modified;
  node->device = status.device;
  node->inode = status.inode;
  node->mountKnown = status.mountKnown;
  node->mount = status.mount;
  node->permissions = status.permissions;
  node->owner = status.owner;
  node->group = status.group;
  return node;
}

timespec DryRunEnv::nextModified() {
  // The time of the write, and always later than the one before, so a file
  // written again never looks unchanged.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < lastModified_.tv_sec ||
      (now.tv_sec == lastModified_.tv_sec && now.tv_nsec <= lastModified_.tv_nsec)) {
    now = lastModified_;
    if (++now.tv_nsec == 1000000000) {
      now.tv_nsec = 0;
      ++now.tv_sec;
    }
  }
  lastModified_ = now;
  return now;
}

std::unique_ptr<File> DryRunEnv::open(const std::string& path, OpenMode mode) {
  const std::string key = normalPath(path);
  if (mode == OpenMode::kCreateNew && createNewRefused(path))
    return failed<std::unique_ptr<File>>(nullptr, EEXIST);
  const auto known = files_.find(key);
  std::shared_ptr<Node> node;
  std::unique_ptr<File> real;
  if (known != files_.end()) {
    node = known->second;
    if (node && !node->realPath.empty() && mode != OpenMode::kWriteTruncate) {
      real = target().open(node->realPath, OpenMode::kRead);
      if (!real) return failed<std::unique_ptr<File>>(nullptr, target().lastError());
    }
  } else {
    // The first open of a path: the real file decides, opened for reading.
    real = target().open(path, OpenMode::kRead);
    if (real) {
      FileStatus found;
      if (!real->status(&found)) return failed<std::unique_ptr<File>>(nullptr, real->lastError());
      node = realNode(path, found);
      files_[key] = node;
    } else if (target().lastError() != ENOENT) {
      return failed<std::unique_ptr<File>>(nullptr, target().lastError());
    }
  }

  if (!node) {
    // A missing file: only the creating modes make it, in a directory that exists.
    if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite)
      return failed<std::unique_ptr<File>>(nullptr, ENOENT);
    FileStatus directory;
    if (!status(parentDirectory(key), &directory)) return nullptr;
    if (!directory.isDirectory) return failed<std::unique_ptr<File>>(nullptr, ENOTDIR);
    // Asked of the real directory, so nothing is created to find out.
    if (!target().mayCreateIn(parentDirectory(key)))
      return failed<std::unique_ptr<File>>(nullptr, target().lastError());
    node = std::make_shared<Node>();
    node->device = directory.device;
    // Counted down from the top, where no real file's number lies.
    node->inode = ~uint64_t{0} - files_.size();
    node->mountKnown = directory.mountKnown;
    node->mount = directory.mount;
    node->touched = true;
    node->modified = nextModified();
    files_[key] = node;
  } else {
    // A file of the board opened to be written: the real file's access decides.
    if (mode != OpenMode::kRead && !node->realPath.empty() && !target().mayWrite(node->realPath))
      return failed<std::unique_ptr<File>>(nullptr, target().lastError());
    if (mode == OpenMode::kWriteTruncate) {
      real.reset();
      node->empty(nextModified());
    }
  }
  return std::make_unique<OverlayFile>(*this, std::move(node), std::move(real), path, mode);
}

bool DryRunEnv::createNewRefused(const std::string& path) {
  // A file there, or a link (even one that leads nowhere), as on the disk.
  FileStatus found;
  return linkStatus(path, &found);
}

bool DryRunEnv::rename(const std::string& from, const std::string& to) {
  const std::string source = normalPath(from), destination = normalPath(to);
  std::shared_ptr<Node> node;
  const auto known = files_.find(source);
  if (known != files_.end()) {
    if (!known->second) return failed(false, ENOENT);
    node = known->second;
  } else {
    FileStatus found;
    if (!target().status(from, &found)) return failed(false, target().lastError());
    if (found.isDirectory) return failed(false, EISDIR);
    node = realNode(from, found);
  }
  FileStatus there, fromDirectory, toDirectory;
  if (status(destination, &there) && there.isDirectory) return failed(false, EISDIR);
  if (!status(parentDirectory(destination), &toDirectory)) return false;
  if (!toDirectory.isDirectory) return failed(false, ENOTDIR);
  if (!status(parentDirectory(source), &fromDirectory)) return false;
  if (!sameMount(fromDirectory, toDirectory)) return failed(false, EXDEV);
  if (source == destination) return true;
  files_[destination] = node;
  files_[source] = nullptr;
  renames_.push_back(Rename{from, to});
  return true;
}

bool DryRunEnv::remove(const std::string& path) {
  const std::string key = normalPath(path);
  FileStatus found;
  if (!status(key, &found)) return false;
  if (found.isDirectory) return failed(false, EISDIR);
  // Asked of the real directory, so nothing is removed to find out.
  if (!target().mayCreateIn(parentDirectory(key))) return failed(false, target().lastError());
  files_[key] = nullptr;
  removals_.push_back(path);
  return true;
}

bool DryRunEnv::status(const std::string& path, FileStatus* status) {
  const auto known = files_.find(normalPath(path));
  if (known == files_.end()) {
    return target().status(path, status) || failed(false, target().lastError());
  }
  const Node* node = known->second.get();
  if (!node) return failed(false, ENOENT);
  if (node->touched) {
    node->fillStatus(status);
    return true;
  }
  return target().status(node->realPath, status) || failed(false, target().lastError());
}

bool DryRunEnv::linkStatus(const std::string& path, FileStatus* status) {
  const std::string key = normalPath(path);
  const auto known = files_.find(key);
  // A path the run has not changed is as on the disk, a link too.
  const bool asOnDisk = known == files_.end() || (known->second && !known->second->touched &&
                                                  normalPath(known->second->realPath) == key);
  if (asOnDisk) return target().linkStatus(path, status) || failed(false, target().lastError());
  // What the run made, emptied or renamed there is a file.
  return this->status(path, status);
}

bool DryRunEnv::listDirectory(const std::string& directory, std::vector<std::string>* names) {
  if (!target().listDirectory(directory, names)) return failed(false, target().lastError());
  const std::string where = normalPath(directory);
  for (const auto& [key, node] : files_) {
    if (parentDirectory(key) != where) continue;
    const std::string name = baseNameOf(key);
    const auto listed = std::find(names->begin(), names->end(), name);
    if (node && listed == names->end()) names->push_back(name);
    if (!node && listed != names->end()) names->erase(listed);
  }
  return true;
}

}  // namespace harrowix
