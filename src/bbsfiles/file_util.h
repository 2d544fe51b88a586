// Steps of the file layer that several files take: reading a whole file,
// and replacing a file in one step through a temporary made new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "console/diagnostics.h"

namespace harrowix {

// The step of reading a whole file that failed.
enum class ReadStep {
  kNone,      // the file was read
  kOpen,      // it could not be opened (ENOENT: it does not exist)
  kStatus,    // its size could not be asked
  kTooLarge,  // its size is beyond the most the caller reads
  kRead,      // a read failed
};

struct WholeFile {
  std::vector<uint8_t> bytes;
  ReadStep failed = ReadStep::kNone;
  int error = 0;  // the system's error number of the failed step
};

// Reads the file at `path` (used as given) through `env`: as many bytes as
// its status gives, or fewer when it ends sooner; a file whose status gives
// more than `most` bytes is not read (nothing is allocated for it). The file
// is closed again.
WholeFile readWholeFile(Env& env, const std::string& path, uint64_t most = UINT64_MAX);

// What a replacement that stops or is given up leaves of its temporary.
enum class FailedTemporary {
  kLeft,     // as far as it was written
  kRemoved,  // removed (a failed removal is not told: the stop is under way)
};

// Which file a failed step of a replacement stops as: `tempFile` (creating,
// writing, flushing or closing the temporary) or `targetFile` (following its
// links, the rename), and what it leaves. The message is the catalogue's for
// writing the file.
struct ReplaceStops {
  StopFile tempFile;
  StopFile targetFile;
  FailedTemporary temporary;
};

// The step of a replacement that failed: the stop it makes (the file and
// the operation), the path and the system's error number.
struct ReplaceFailure {
  StopKind kind;
  std::string path;
  int error = 0;
};

// What stands where a temporary is to be made.
enum class TempPlace {
  kFree,       // nothing
  kStaleFile,  // a regular file, removed before the temporary is made
};

// The one rule of what may stand at a temporary's place: nothing, or a
// regular file (a stale temporary). A symbolic link (even one that leads
// nowhere), a directory, a FIFO, a device or a socket is refused as `which`
// and left as it is, the failure being the one its open would make. Nothing
// is changed to find out.
std::optional<ReplaceFailure> checkTempPlace(Env& env, const std::string& temp, StopFile which,
                                             TempPlace* place);

// Stops as `failed` says, a failure of writing, when there is one.
void stopOn(const std::optional<ReplaceFailure>& failed);

// A file replaced in one step. The new contents go to a temporary file,
// which commit() flushes to the disk, closes and renames over the file, then
// flushes the directory that holds it, so the file always holds either its
// old or its new contents, and after the commit its new ones for good. A file that is
// a symbolic link stays one: the rename replaces the file its links lead to
// (across file systems the rename is refused, and the replacement stops).
// The temporary gets the mode, owner and group of the file it replaces (its
// links followed) before anything is written to it, so the BBS's account
// keeps its access whoever runs the program and whatever its umask; one that
// replaces no file keeps the mode the process makes files with. Where the
// owner or the mode cannot be given (a process that may not give files to
// another user), the replacement goes on and says so in a line to
// `notices` (none: not told). A replacement that stops or is given up
// (destroyed before its commit) leaves the temporary behind or removes it,
// as its stops say.
class FileReplacement {
 public:
  // Creates the temporary new (O_EXCL, never through a link) by
  // checkTempPlace's rule, a stale regular file removed first; anything
  // else there stops as `tempFile`.
  FileReplacement(Env& env, std::string temp, std::string target, const ReplaceStops& stops,
                  Diagnostics* notices = nullptr);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Appends to the temporary, in one write.
  void write(const uint8_t* bytes, size_t n);
  void commit();

 private:
  Env& env_;
  std::string temp_;
  std::string target_;
  ReplaceStops stops_;
  std::unique_ptr<File> out_;
  bool committed_ = false;
};

// Replaces the file at `target` by `bytes` through `temp`, writing them in
// blocks of kReplaceBlock, as FileReplacement does.
void replaceFile(Env& env, const std::string& target, const std::string& temp,
                 const std::vector<uint8_t>& bytes, const ReplaceStops& stops,
                 Diagnostics* notices = nullptr);

// replaceFile for a file whose failed write is no stop: the failure is
// returned instead, the file keeps its old contents, and the temporary is
// left or removed as `stops` say.
std::optional<ReplaceFailure> tryReplaceFile(Env& env, const std::string& target,
                                             const std::string& temp,
                                             const std::vector<uint8_t>& bytes,
                                             const ReplaceStops& stops,
                                             Diagnostics* notices = nullptr);
constexpr size_t kReplaceBlock = 256 * 1024;

}  // namespace harrowix
