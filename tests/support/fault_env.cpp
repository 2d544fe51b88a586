/*
 * Counts operations by kind and lower-case base name and makes chosen ones fail, on paths and on
 * open files alike. An open that succeeds wraps the real file, and the wrapper asks note() about
 * its own operations, so counts and faults carry on across reopened files. A fault sets errno and
 * the remembered error together; the real operation is then skipped, cut short or, for a close or
 * a signal, still carried out. The wrapper holds a reference to its env, so the env must outlive
 * the files it opened.
 */
#include "support/fault_env.h"

#include <cctype>
#include <csignal>

#include "bbsfiles/paths.h"

namespace harrowix::testkit {

namespace {

// "data/EMAIL.HDR" gives "email.hdr"; a path that ends in a slash gives an empty name. The cast to
// unsigned char is needed because tolower is undefined for a negative char.
std::string lowerBaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Keeps its own last error: a failure on an open file does not change what the env's lastError()
// returns.
class FaultFile : public FileWrapper {
 public:
  FaultFile(FaultEnv& env, std::unique_ptr<File> base) : FileWrapper(std::move(base)), env_(env) {}

  ReadResult read(void* buffer, size_t n) override {
    const Fault* f = env_.note(FaultOp::kRead, path());
    size_t stored = f ? f->storedBytes : 0;
    // The position is asked of the wrapped file, not through tell() below, so it adds nothing to
    // the kTell count. If it cannot be told, the fault applies to this read as a one-time fault
    // would.
    int64_t at = 0;
    // A lasting fault is a bad block where its first read failed: a later
    // read that ends before it gets its bytes.
    if (f && f->lasting && target().tell(&at)) {
      // The first failing read fixes the spot. With storedBytes 400 and a read of 512 at 1000 it
      // is 1400: that read gets 400 bytes, a later one at 1200 gets 200, one at 1400 or beyond
      // gets none, and a read of 512 at 0 goes through.
      const int64_t bad = env_.badSpot(f, at + static_cast<int64_t>(stored));
      if (at + static_cast<int64_t>(n) <= bad) f = nullptr;
      stored = bad > at ? static_cast<size_t>(bad - at) : 0;
    }
    if (f) {
      ReadResult got;
      // Capped at n so that a large storedBytes cannot overrun the caller's buffer.
      if (stored > 0) got = target().read(buffer, stored < n ? stored : n);
      if (got.bytes > 0) env_.noteBytesRead(path(), static_cast<int64_t>(got.bytes));
      // Set after the partial read, which may change errno itself. The bytes already read stay in
      // the result beside the failed flag.
      error_ = errno = f->error;
      got.failed = true;
      return got;
    }
    const ReadResult got = target().read(buffer, n);
    if (got.failed) error_ = target().lastError();
    if (got.bytes > 0) env_.noteBytesRead(path(), static_cast<int64_t>(got.bytes));
    return got;
  }
  bool write(const void* buffer, size_t n) override {
    if (const Fault* f = env_.note(FaultOp::kWrite, path())) {
      // The handler runs before raise() returns, so it sees the file without this write. If the
      // process survives, the whole write follows and the fault's error is not used.
      if (f->signal != 0) {
        (void)::raise(f->signal);
        return stored(target().write(buffer, n), n);
      }
      // A storedBytes of 100 on a write of 40 stores all 40, and the write still reports failure.
      const size_t taken = f->storedBytes < n ? f->storedBytes : n;
      if (taken > 0 && target().write(buffer, taken))
        env_.noteBytesWritten(path(), static_cast<int64_t>(taken));
      error_ = errno = f->error;
      return false;
    }
    return stored(target().write(buffer, n), n);
  }
  // The short circuit matters here and in the methods below: once fail() has applied a fault, the
  // real call is not made.
  bool tell(int64_t* position) override {
    return !fail(FaultOp::kTell) && passed(target().tell(position));
  }
  bool seek(int64_t position) override {
    return !fail(FaultOp::kSeek) && passed(target().seek(position));
  }
  bool sync() override { return !fail(FaultOp::kSync) && passed(target().sync()); }
  bool lockExclusive() override {
    return !fail(FaultOp::kLock) && passed(target().lockExclusive());
  }
  bool tryLockShared() override {
    return !fail(FaultOp::kLockShared) && passed(target().tryLockShared());
  }
  bool close() override {
    if (closed_) return target().close();
    closed_ = true;
    bool ok = passed(target().close());  // the descriptor is released even when the close "fails"
    // fail() comes first so that the close is counted even when the real one failed; an injected
    // error then replaces the real one. A repeated close returned earlier and is not counted.
    return !fail(FaultOp::kClose) && ok;
  }
  bool status(FileStatus* status) override { return passed(target().status(status)); }
  bool setPermissions(uint32_t permissions) override {
    return !fail(FaultOp::kSetPermissions) && passed(target().setPermissions(permissions));
  }
  bool setOwner(uint32_t owner, uint32_t group) override {
    return !fail(FaultOp::kSetOwner) && passed(target().setOwner(owner, group));
  }
  // The injected error when the last failure was injected, else the file's own.
  int lastError() const override { return error_; }

 private:
  bool fail(FaultOp op) {
    if (const Fault* f = env_.note(op, path())) {
      error_ = errno = f->error;
      return true;
    }
    return false;
  }
  // Success leaves error_ as it was, so lastError() tells something only after a failure.
  bool passed(bool ok) {
    if (!ok) error_ = target().lastError();
    return ok;
  }
  // A write of `n` bytes that went through to the file, or failed there.
  bool stored(bool ok, size_t n) {
    if (ok) env_.noteBytesWritten(path(), static_cast<int64_t>(n));
    return passed(ok);
  }

  FaultEnv& env_;
  bool closed_ = false;
  int error_ = 0;
};

// Whether the files at `a` and `b` are in the same directory, by the
// directories' device and inode, whatever the paths' spelling.
bool sameDirectory(Env& env, const std::string& a, const std::string& b) {
  FileStatus first;
  FileStatus second;
  // Inode numbers are unique only within one device, so both must match. A directory that cannot
  // be queried makes the answer false, and the rename is then refused.
  return env.status(parentDirectory(a), &first) && env.status(parentDirectory(b), &second) &&
         first.device == second.device && first.inode == second.inode;
}

}  // namespace

// Holds one name at a time: a second call replaces the first, and an empty name turns the rule
// off.
void FaultEnv::refuseRenamesAcrossDirectories(const std::string& fileName) {
  oneDirectoryRenames_ = lowerBaseName(fileName);
}

int FaultEnv::count(FaultOp op, const std::string& fileName) const {
  auto it = counts_.find({op, lowerBaseName(fileName)});
  return it == counts_.end() ? 0 : it->second;
}

int64_t FaultEnv::bytesRead(const std::string& fileName) const {
  auto it = bytesRead_.find(lowerBaseName(fileName));
  return it == bytesRead_.end() ? 0 : it->second;
}

void FaultEnv::noteBytesRead(const std::string& path, int64_t bytes) {
  bytesRead_[lowerBaseName(path)] += bytes;
}

int64_t FaultEnv::bytesWritten(const std::string& fileName) const {
  auto it = bytesWritten_.find(lowerBaseName(fileName));
  return it == bytesWritten_.end() ? 0 : it->second;
}

void FaultEnv::noteBytesWritten(const std::string& path, int64_t bytes) {
  bytesWritten_[lowerBaseName(path)] += bytes;
}

// Counts before it compares, so nth 1 is the first operation. With nth 3 a plain fault hits only
// the 3rd, a lasting one the 3rd and those after it. Files of one base name in different
// directories share a counter, and of several matching rules the one added first wins. The pointer
// leads into faults_, so it must not be kept across an add(), which may move the elements.
const Fault* FaultEnv::note(FaultOp op, const std::string& path) {
  const std::string name = lowerBaseName(path);
  const int n = ++counts_[{op, name}];
  for (const Fault& f : faults_) {
    if (f.op == op && lowerBaseName(f.fileName) == name && (f.lasting ? n >= f.nth : f.nth == n)) {
      triggered_ = true;
      return &f;
    }
  }
  return nullptr;
}

bool FaultEnv::mayCreateIn(const std::string& directory) {
  if (const Fault* f = note(FaultOp::kMayCreate, directory.empty() ? "." : directory)) {
    error_ = errno = f->error;
    return false;
  }
  // Asked after note(), so a refused call is still counted and an injected error wins over EACCES.
  if (refuseWrites_) return refused();
  return target().mayCreateIn(directory) || failedBelow();
}

std::unique_ptr<File> FaultEnv::open(const std::string& path, OpenMode mode) {
  // Returns before the real open, so a creating or truncating mode leaves the disk as it was.
  if (const Fault* f = note(FaultOp::kOpen, path)) {
    error_ = errno = f->error;
    return nullptr;
  }
  if (refuseWrites_ && mode != OpenMode::kRead) {
    refused();
    return nullptr;
  }
  std::unique_ptr<File> file = target().open(path, mode);
  if (!file) {
    error_ = target().lastError();
    return nullptr;
  }
  return std::make_unique<FaultFile>(*this, std::move(file));
}

bool FaultEnv::status(const std::string& path, FileStatus* status) {
  if (const Fault* f = note(FaultOp::kStatus, path)) {
    error_ = errno = f->error;
    return false;
  }
  return target().status(path, status) || failedBelow();
}

bool FaultEnv::identity(const std::string& path, FileStatus* status) {
  if (const Fault* f = note(FaultOp::kStatus, path)) {
    error_ = errno = f->error;
    return false;
  }
  return target().identity(path, status) || failedBelow();
}

bool FaultEnv::syncDirectory(const std::string& directory) {
  if (const Fault* f = note(FaultOp::kSync, directory.empty() ? "." : directory)) {
    error_ = errno = f->error;
    return false;
  }
  return target().syncDirectory(directory) || failedBelow();
}

bool FaultEnv::remove(const std::string& path) {
  if (const Fault* f = note(FaultOp::kRemove, path)) {
    error_ = errno = f->error;
    return false;
  }
  return target().remove(path) || failedBelow();
}

bool FaultEnv::rename(const std::string& from, const std::string& to) {
  // A rule may name either side of the rename.
  const Fault* a = note(FaultOp::kRename, from);
  // Renaming users.tmp to users.idx counts once under each name, even when the first already met a
  // fault. If the names differ only in case or directory, the second note() is left out, or one
  // rename would count twice.
  const Fault* b = lowerBaseName(from) != lowerBaseName(to) ? note(FaultOp::kRename, to) : nullptr;
  if (const Fault* f = a ? a : b) {
    error_ = errno = f->error;
    return false;
  }
  if (refuseWrites_) return refused();
  const bool named =
      lowerBaseName(from) == oneDirectoryRenames_ || lowerBaseName(to) == oneDirectoryRenames_;
  // The directories are compared through the wrapped env, so these queries do not add to the
  // kStatus counts or meet its faults.
  if (!oneDirectoryRenames_.empty() && named && !sameDirectory(target(), from, to)) {
    error_ = errno = EXDEV;
    return false;
  }
  if (target().rename(from, to)) return true;
  error_ = target().lastError();
  return false;
}

}  // namespace harrowix::testkit
