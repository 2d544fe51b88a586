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

FileReplacement::FileReplacement(Env& env, std::string temp, std::string target,
                                 const ReplaceStops& stops)
    : env_(env), temp_(std::move(temp)), target_(std::move(target)), stops_(stops) {
  // The temporary is made new, never through a link: a stale regular file
  // is removed first, anything else there is refused.
  std::string leadsTo;
  if (!env_.followLinks(temp_, &leadsTo))
    stop(stops_.tempFile, StopOp::kOpen, temp_, env_.lastError());
  if (leadsTo != temp_) stop(stops_.tempFile, StopOp::kIsLink, temp_, 0);
  FileStatus there;
  if (env_.status(temp_, &there)) {
    if (const std::optional<StopOp> op = notAFile(there.type)) stop(stops_.tempFile, *op, temp_, 0);
    if (there.type == FileType::kDirectory) stop(stops_.tempFile, StopOp::kOpen, temp_, EISDIR);
    if (!env_.remove(temp_)) stop(stops_.tempFile, StopOp::kOpen, temp_, env_.lastError());
  }
  out_ = env_.open(temp_, OpenMode::kCreateNew);
  if (!out_) stopOpening(env_, stops_.tempFile, temp_, env_.lastError(), StopSide::kWriting);
}

FileReplacement::~FileReplacement() {
  if (committed_ || stops_.temporary != FailedTemporary::kRemoved) return;
  (void)out_->close();
  (void)env_.remove(temp_);
}

void FileReplacement::write(const uint8_t* bytes, size_t n) {
  if (n > 0 && !out_->write(bytes, n))
    stop(stops_.tempFile, StopOp::kWrite, temp_, out_->lastError());
}

void FileReplacement::commit() {
  // The new contents must be on the disk before they replace the old ones.
  if (!out_->sync()) stop(stops_.tempFile, StopOp::kSync, temp_, out_->lastError());
  if (!out_->close()) stop(stops_.tempFile, StopOp::kWrite, temp_, out_->lastError());
  std::string destination;
  if (!env_.followLinks(target_, &destination))
    stop(stops_.targetFile, StopOp::kRename, target_, env_.lastError());
  if (!env_.rename(temp_, destination))
    stop(stops_.targetFile, StopOp::kRename, destination, env_.lastError());
  committed_ = true;
}

void FileReplacement::stop(StopFile which, StopOp op, const std::string& path, int error) const {
  fatalStop({which, op}, path, error, StopSide::kWriting);
}

void replaceFile(Env& env, const std::string& target, const std::string& temp,
                 const std::vector<uint8_t>& bytes, const ReplaceStops& stops) {
  FileReplacement replacement(env, temp, target, stops);
  for (size_t at = 0; at < bytes.size(); at += kReplaceBlock)
    replacement.write(bytes.data() + at, std::min(kReplaceBlock, bytes.size() - at));
  replacement.commit();
}

}  // namespace harrowix
