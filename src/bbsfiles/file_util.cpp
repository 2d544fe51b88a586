#include "bbsfiles/file_util.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "bbsfiles/open_failure.h"

namespace harrowix {

WholeFile readWholeFile(Env& env, const std::string& path, uint64_t most) {
  WholeFile whole;
  const auto fail = [&whole](ReadStep step, int error) {
    whole.bytes.clear();
    whole.failed = step;
    whole.error = error;
    return std::move(whole);
  };
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  if (!file) return fail(ReadStep::kOpen, env.lastError());
  FileStatus status;
  if (!file->status(&status)) return fail(ReadStep::kStatus, file->lastError());
  const auto size = static_cast<uint64_t>(std::max<int64_t>(status.size, 0));
  if (size > most) return fail(ReadStep::kTooLarge, 0);
  whole.bytes.resize(static_cast<size_t>(size));
  const ReadResult got = file->read(whole.bytes.data(), whole.bytes.size());
  if (got.failed) return fail(ReadStep::kRead, file->lastError());
  whole.bytes.resize(got.bytes);
  file->close();
  return whole;
}

namespace {

std::optional<ReplaceFailure> failure(StopFile which, StopOp op, const std::string& path,
                                      int error) {
  return ReplaceFailure{{which, op}, path, error};
}

// The temporary is made new, never through a link: a stale regular file is
// removed first, anything else there is refused.
std::optional<ReplaceFailure> openTemp(Env& env, const std::string& temp, StopFile which,
                                       std::unique_ptr<File>* out) {
  std::string leadsTo;
  if (!env.followLinks(temp, &leadsTo)) return failure(which, StopOp::kOpen, temp, env.lastError());
  if (leadsTo != temp) return failure(which, StopOp::kIsLink, temp, 0);
  FileStatus there;
  if (env.status(temp, &there)) {
    if (const std::optional<StopOp> op = notAFile(there.type)) return failure(which, *op, temp, 0);
    if (there.type == FileType::kDirectory) return failure(which, StopOp::kOpen, temp, EISDIR);
    if (!env.remove(temp)) return failure(which, StopOp::kOpen, temp, env.lastError());
  }
  *out = env.open(temp, OpenMode::kCreateNew);
  if (!*out) return failure(which, StopOp::kOpen, temp, env.lastError());
  return std::nullopt;
}

std::optional<ReplaceFailure> writeTemp(File& out, const uint8_t* bytes, size_t n, StopFile which) {
  if (n > 0 && !out.write(bytes, n))
    return failure(which, StopOp::kWrite, out.path(), out.lastError());
  return std::nullopt;
}

std::optional<ReplaceFailure> commitTemp(Env& env, File& out, const std::string& target,
                                         const ReplaceStops& stops) {
  // The new contents must be on the disk before they replace the old ones.
  if (!out.sync()) return failure(stops.tempFile, StopOp::kSync, out.path(), out.lastError());
  if (!out.close()) return failure(stops.tempFile, StopOp::kWrite, out.path(), out.lastError());
  std::string destination;
  if (!env.followLinks(target, &destination))
    return failure(stops.targetFile, StopOp::kRename, target, env.lastError());
  if (!env.rename(out.path(), destination))
    return failure(stops.targetFile, StopOp::kRename, destination, env.lastError());
  // The rename itself reaches the disk with the directory that holds it.
  const size_t slash = destination.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  if (!env.syncDirectory(directory))
    return failure(stops.targetFile, StopOp::kSync, directory.empty() ? "." : directory,
                   env.lastError());
  return std::nullopt;
}

void stopOn(const std::optional<ReplaceFailure>& failed) {
  if (failed) fatalStop(failed->kind, failed->path, failed->error, StopSide::kWriting);
}

}  // namespace

FileReplacement::FileReplacement(Env& env, std::string temp, std::string target,
                                 const ReplaceStops& stops)
    : env_(env), temp_(std::move(temp)), target_(std::move(target)), stops_(stops) {
  stopOn(openTemp(env_, temp_, stops_.tempFile, &out_));
}

FileReplacement::~FileReplacement() {
  if (committed_ || stops_.temporary != FailedTemporary::kRemoved) return;
  (void)out_->close();
  (void)env_.remove(temp_);
}

void FileReplacement::write(const uint8_t* bytes, size_t n) {
  stopOn(writeTemp(*out_, bytes, n, stops_.tempFile));
}

void FileReplacement::commit() {
  stopOn(commitTemp(env_, *out_, target_, stops_));
  committed_ = true;
}

std::optional<ReplaceFailure> tryReplaceFile(Env& env, const std::string& target,
                                             const std::string& temp,
                                             const std::vector<uint8_t>& bytes,
                                             const ReplaceStops& stops) {
  std::unique_ptr<File> out;
  if (auto failed = openTemp(env, temp, stops.tempFile, &out)) return failed;
  std::optional<ReplaceFailure> failed;
  for (size_t at = 0; at < bytes.size() && !failed; at += kReplaceBlock)
    failed = writeTemp(*out, bytes.data() + at, std::min(kReplaceBlock, bytes.size() - at),
                       stops.tempFile);
  if (!failed) failed = commitTemp(env, *out, target, stops);
  if (failed && stops.temporary == FailedTemporary::kRemoved) {
    (void)out->close();
    (void)env.remove(temp);
  }
  return failed;
}

void replaceFile(Env& env, const std::string& target, const std::string& temp,
                 const std::vector<uint8_t>& bytes, const ReplaceStops& stops) {
  stopOn(tryReplaceFile(env, target, temp, bytes, stops));
}

}  // namespace harrowix
