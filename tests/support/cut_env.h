// An Env over the real file system that cuts the process short: it counts
// every call that changes a file (an open that creates or empties one, a
// write, a rename) and right after the k-th kills its own process with
// SIGKILL, so nothing after it runs: no destructor, no close, no flush; or,
// as asked, raises SIGINT in it, which the program acts on at its next safe
// point as on a signal of the operator. It
// records every open, write, sync and rename it passes on, in order, for
// tests of the order in which changes and flushes reach the disk. With a
// power cut it keeps what each write overwrote until the file is flushed
// (unflushed_writes.h), and at a kill puts back what the cut loses before
// the process dies, as a power failure would leave the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "support/unflushed_writes.h"

namespace harrowix::testkit {

enum class FileOpKind { kOpen, kWrite, kSync, kRename, kRemove };

// What happens right after the k-th change: the process killed, SIGINT
// raised in it, or a call made (another program's change of the board) and
// the run goes on.
enum class CutAction { kKill, kInterrupt, kCall };

struct FileOp {
  FileOpKind kind = FileOpKind::kOpen;
  std::string path;                 // as the program named it; a rename's source
  std::string to;                   // a rename's target
  OpenMode mode = OpenMode::kRead;  // the open's mode, or that of the file written or synced
  bool created = false;             // an open that made a new file
  int64_t offset = -1;              // a write's first byte (the end for an appending file)
  int64_t length = -1;              // a write's byte count
  int firstByte = -1;               // a write's first byte, when it wrote any
  bool failed = false;              // the call returned failure
  // Which change of the run this call is, from 1; 0 when it changes no file.
  int change = 0;
};

// "write DATA/users.dat at 512+256", for messages.
std::string describe(const FileOp& op);
// One line without its line end, and back: what a child process records for
// its parent. Paths hold no tab and no line feed.
std::string encodeFileOp(const FileOp& op);
bool decodeFileOp(const std::string& line, FileOp* op);
// Every op of a record made of such lines.
std::vector<FileOp> decodeFileOps(const std::string& record);

// A call counts as a change when it succeeded and changed a file: an open
// with kWriteTruncate, one with kAppend or kCreateNew that created the file,
// a write of at least one byte (also a failed one, which may have stored a
// part), a rename, a remove that removed a file (one of nothing changes
// nothing). Syncs are counted apart and change nothing. The Env has no call
// that truncates a file otherwise; one added to it belongs here.
class CutEnv : public EnvWrapper {
 public:
  // `cutAfter` 0 never cuts; any other value kills the process that makes
  // that change (or sends it SIGINT), so it is only for a child process (see
  // cut_run.h). With `recordFd` >= 0 each op is also written there as one
  // line as it happens, so it outlives the kill.
  explicit CutEnv(int cutAfter = 0, Env& base = posixEnv(), int recordFd = -1,
                  CutAction action = CutAction::kKill, PowerCut power = PowerCut::none())
      : EnvWrapper(base),
        cutAfter_(cutAfter),
        recordFd_(recordFd),
        action_(action),
        power_(std::move(power)) {}

  // With kCall, what is called right after the k-th change.
  void callAtCut(std::function<void()> call) { call_ = std::move(call); }

  int changes() const { return changes_; }
  int syncs() const { return syncs_; }
  const std::vector<FileOp>& operations() const { return operations_; }

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  bool syncDirectory(const std::string& directory) override;

  // Records `op` (a change when `changes`) and makes the cut when it is due.
  void note(FileOp op, bool changes);
  // What a power cut would lose; null when the cut loses nothing.
  UnflushedWrites* unflushed() { return power_.loses ? &unflushed_ : nullptr; }

 private:
  int cutAfter_;
  int recordFd_;
  CutAction action_;
  PowerCut power_;
  std::function<void()> call_;
  UnflushedWrites unflushed_;
  int changes_ = 0;
  int syncs_ = 0;
  std::vector<FileOp> operations_;
};

}  // namespace harrowix::testkit
