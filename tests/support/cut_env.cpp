/*
 * Passes opens, writes, syncs, renames and removes on to the wrapped Env, makes a FileOp of each
 * with its result and hands it to CutEnv::note, which numbers the changes, keeps and records the
 * op and makes the cut when it is due. Files from open() hold a reference to their CutEnv, so
 * their writes and syncs reach the same counters, and the env must outlive them. With a power cut
 * set, UnflushedWrites is told before a write, a truncating open or a rename takes place. The line
 * format at encodeFileOp carries ops from a child to its parent.
 */
#include "support/cut_env.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace harrowix::testkit {

namespace {

// Indexed by the value of FileOpKind, so the order must match the enum: 'o' at 0 is kOpen, 'd' at
// 4 is kRemove. encodeFileOp and decodeFileOp both depend on it.
constexpr char kKindLetters[] = {'o', 'w', 's', 'r', 'd'};
constexpr int kKinds = static_cast<int>(sizeof kKindLetters);
constexpr int kLastMode = static_cast<int>(OpenMode::kCreateNew);

const char* modeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return "read";
    case OpenMode::kReadWrite:
      return "read-write";
    case OpenMode::kWriteTruncate:
      return "truncate";
    case OpenMode::kAppend:
      return "append";
    case OpenMode::kCreateNew:
      return "create-new";
  }
  return "?";
}

// Writes the whole line, also when a signal cuts a write short.
void writeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

class CutFile : public FileWrapper {
 public:
  CutFile(CutEnv& env, std::unique_ptr<File> base, OpenMode mode)
      : FileWrapper(std::move(base)), env_(env), mode_(mode) {
    // Taken once from the open file, so the id still fits after its path is renamed; it keeps its
    // default when status fails.
    FileStatus status;
    if (target().status(&status)) id_ = {status.device, status.inode};
  }

  bool write(const void* buffer, size_t n) override {
    FileOp op = about(FileOpKind::kWrite);
    // Asked before the write, which moves the position and the end: two bytes appended to a file
    // of 10 are noted at offset 10, not 12.
    op.offset = where();
    op.length = static_cast<int64_t>(n);
    if (n > 0) op.firstByte = *static_cast<const uint8_t*>(buffer);
    if (UnflushedWrites* unflushed = env_.unflushed())
      unflushed->beforeWrite(id_, path(), op.offset, op.length);
    const bool ok = target().write(buffer, n);
    op.failed = !ok;
    env_.note(op, n > 0);
    return ok;
  }

  bool sync() override {
    FileOp op = about(FileOpKind::kSync);
    const bool ok = target().sync();
    op.failed = !ok;
    // A failed sync settles nothing: the file's earlier writes can still be lost at a later cut.
    if (ok && env_.unflushed()) env_.unflushed()->flushed(id_);
    env_.note(op, false);
    return ok;
  }

 private:
  FileOp about(FileOpKind kind) {
    FileOp op;
    op.kind = kind;
    op.path = path();
    op.mode = mode_;
    return op;
  }
  // Where the next write goes: the end of an appending file, else the
  // position; -1 when the file does not tell.
  int64_t where() {
    if (mode_ == OpenMode::kAppend) {
      FileStatus status;
      return target().status(&status) ? status.size : -1;
    }
    int64_t position = -1;
    return target().tell(&position) ? position : -1;
  }

  CutEnv& env_;
  OpenMode mode_;
  UnflushedWrites::FileId id_{};
};

}  // namespace

std::string describe(const FileOp& op) {
  std::ostringstream text;
  switch (op.kind) {
    case FileOpKind::kOpen:
      text << "open (" << modeName(op.mode) << (op.created ? ", created" : "") << ") " << op.path;
      break;
    case FileOpKind::kWrite:
      text << "write " << op.path << " at " << op.offset << "+" << op.length;
      break;
    case FileOpKind::kSync:
      text << "sync " << op.path;
      break;
    case FileOpKind::kRename:
      text << "rename " << op.path << " -> " << op.to;
      break;
    case FileOpKind::kRemove:
      text << "remove " << op.path;
      break;
  }
  if (op.failed) text << " (failed)";
  return text.str();
}

std::string encodeFileOp(const FileOp& op) {
  std::ostringstream line;
  // The numbers come first and the paths last, so that a path may hold spaces. firstByte is an int
  // and is written as a number: 97 for a write of "abc", -1 when there is none.
  line << kKindLetters[static_cast<int>(op.kind)] << '\t' << static_cast<int>(op.mode) << '\t'
       << op.created << '\t' << op.failed << '\t' << op.offset << '\t' << op.length << '\t'
       << op.change << '\t' << op.firstByte << '\t' << op.path << '\t' << op.to;
  return line.str();
}

bool decodeFileOp(const std::string& line, FileOp* op) {
  std::istringstream in(line);
  char kind = 0;
  int mode = 0;
  // >> skips the tabs between the fields. On a false return `op` may already be partly filled.
  if (!(in >> kind >> mode >> op->created >> op->failed >> op->offset >> op->length >> op->change >>
        op->firstByte))
    return false;
  int k = 0;
  while (k < kKinds && kKindLetters[k] != kind)
    ++k;
  // >> leaves the tab after firstByte in the stream; get() takes it here, or the path would be
  // read as empty.
  if (k == kKinds || mode < 0 || mode > kLastMode || in.get() != '\t') return false;
  op->kind = static_cast<FileOpKind>(k);
  op->mode = static_cast<OpenMode>(mode);
  // Only a rename has a target, so for other ops nothing follows the last tab and the second
  // getline fails; the comma makes that count as success.
  return static_cast<bool>(std::getline(in, op->path, '\t')) && (std::getline(in, op->to), true);
}

std::vector<FileOp> decodeFileOps(const std::string& record) {
  std::vector<FileOp> ops;
  std::istringstream in(record);
  std::string line;
  // A line cut short by the kill has no line end and is not taken.
  while (std::getline(in, line)) {
    if (in.eof()) break;
    FileOp op;
    if (decodeFileOp(line, &op)) ops.push_back(op);
  }
  return ops;
}

std::unique_ptr<File> CutEnv::open(const std::string& path, OpenMode mode) {
  FileStatus before;
  const bool creates =
      mode == OpenMode::kWriteTruncate || mode == OpenMode::kAppend || mode == OpenMode::kCreateNew;
  // Asked before the open, which would itself make the file exist. Modes that never create count
  // as existed, so `created` stays false for them.
  const bool existed = !creates || target().status(path, &before);
  // Emptying a file is treated as overwriting all its bytes, from 0 to its old size, and has to be
  // told before the open discards them. `before` is filled here, because in this mode `existed`
  // means that status succeeded.
  if (mode == OpenMode::kWriteTruncate && existed && unflushed())
    unflushed()->beforeWrite({before.device, before.inode}, path, 0, before.size);
  std::unique_ptr<File> file = target().open(path, mode);
  FileOp op;
  op.kind = FileOpKind::kOpen;
  op.path = path;
  op.mode = mode;
  op.created = file && !existed;
  op.failed = !file;
  if (op.created && unflushed()) unflushed()->created(path);
  // Truncating counts as a change even when the file was already empty. An append that finds its
  // file changes nothing yet.
  note(op, file && (mode == OpenMode::kWriteTruncate || op.created));
  if (!file) return nullptr;
  return std::make_unique<CutFile>(*this, std::move(file), mode);
}

bool CutEnv::rename(const std::string& from, const std::string& to) {
  FileOp op;
  op.kind = FileOpKind::kRename;
  op.path = from;
  op.to = to;
  // Told before the rename, which may replace a file at `to`; the move itself is told only once it
  // has succeeded.
  if (unflushed()) unflushed()->beforeRename(to);
  const bool ok = target().rename(from, to);
  if (ok && unflushed()) unflushed()->renamed(from, to);
  op.failed = !ok;
  note(op, ok);
  return ok;
}

bool CutEnv::syncDirectory(const std::string& directory) {
  FileOp op;
  op.kind = FileOpKind::kSync;
  op.path = directory.empty() ? "." : directory;
  const bool ok = target().syncDirectory(directory);
  if (ok && unflushed()) unflushed()->directoryFlushed(directory);
  op.failed = !ok;
  note(op, false);
  return ok;
}

bool CutEnv::remove(const std::string& path) {
  FileOp op;
  op.kind = FileOpKind::kRemove;
  op.path = path;
  const bool ok = target().remove(path);
  op.failed = !ok;
  note(op, ok);
  return ok;
}

// Callers come here last, with the call made, `failed` set and UnflushedWrites up to date, because
// a due kill never returns to them.
void CutEnv::note(FileOp op, bool changes) {
  if (changes) op.change = ++changes_;
  if (op.kind == FileOpKind::kSync) ++syncs_;
  operations_.push_back(op);
  // Written before the cut, so the line of the k-th change is in the record even though the
  // process dies next.
  if (recordFd_ >= 0) writeLine(recordFd_, encodeFileOp(op));
  // changes_ is at least 1 after a change, so a cutAfter_ of 0 never matches. Testing `changes`
  // too keeps the cut from repeating when the run goes on: with cutAfter_ 3, a sync after change 3
  // still finds changes_ at 3.
  if (changes && changes_ == cutAfter_) {
    if (action_ == CutAction::kCall) {
      if (call_) call_();
      return;
    }
    // raise() runs the handler before it returns: the flag is set at once.
    if (action_ == CutAction::kInterrupt) {
      ::raise(SIGINT);
      return;
    }
    // Must come before the kill, after which this process can put nothing back.
    if (UnflushedWrites* lost = unflushed()) lost->lose(power_);
    ::kill(::getpid(), SIGKILL);
    ::abort();  // not reached: a SIGKILL sent to oneself ends the process before kill() returns
  }
}

}  // namespace harrowix::testkit
