/*
 * Loads a file into memory in one read, and replaces a file by way of a temporary so that readers
 * of the target meet the old contents or the new. A replacement passes through openTemp, writeTemp
 * and commitTemp in that order, each handing back an empty optional to go on or the failure that
 * ends it. tryReplaceFile returns that failure to its caller, while replaceFile and
 * FileReplacement pass it to stopOn.
 */
#include "bbsfiles/file_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/stop_catalogue.h"
#include "bbsfiles/open_failure.h"

namespace harrowix {

// Sizes the buffer from the open file's own status, so the size and the bytes belong to the same
// file even if the path is renamed meanwhile.
WholeFile readWholeFile(Env& env, const std::string& path, uint64_t most) {
  WholeFile whole;
  // A failed result carries no partial contents. The lambda holds `whole` by reference, so without
  // the move its return would copy it.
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
  // A negative size counts as 0; cast directly, it would become a huge unsigned number.
  const auto size = static_cast<uint64_t>(std::max<int64_t>(status.size, 0));
  // Checked before the buffer grows, so an oversized file costs no memory. A size equal to `most`
  // passes, and the error is 0 because no call failed.
  if (size > most) return fail(ReadStep::kTooLarge, 0);
  whole.bytes.resize(static_cast<size_t>(size));
  const ReadResult got = file->read(whole.bytes.data(), whole.bytes.size());
  if (got.failed) return fail(ReadStep::kRead, file->lastError());
  // The file may have shrunk since its status: with 10 bytes told and 7 read, 7 are kept. Bytes
  // added after the status are not read.
  whole.bytes.resize(got.bytes);
  file->close();
  return whole;
}

namespace {

std::optional<ReplaceFailure> failure(StopFile which, StopOp op, const std::string& path,
                                      int error) {
  return ReplaceFailure{{which, op}, path, error};
}

// "1234:1234"
std::string ownerText(const FileStatus& status) {
  return std::to_string(status.owner) + ":" + std::to_string(status.group);
}

// "0644"
std::string permissionsText(uint32_t permissions) {
  // The mask leaves at most four octal digits, so the text fits: 04755 gives "4755" and 0 gives
  // "0000".
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions & 07777u));
  return text;
}

std::string ownedBy(const FileStatus& status) {
  return "is owned by " + ownerText(status);
}

std::string hasMode(const FileStatus& status) {
  return "has mode " + permissionsText(status.permissions);
}

// Tells `notices` that the new file at `target` could not get `what` of the
// old one, why, and what it has instead, when its status tells.
void tellNotKept(Diagnostics* notices, File& out, const std::string& target,
                 const std::string& what, std::string (*instead)(const FileStatus&)) {
  if (!notices) return;
  // Built before the status query below, which could fail and overwrite the error being told.
  const std::string line =
      target + ": cannot keep " + what + " (" + systemReason(out.lastError()) + ")";
  FileStatus now;
  notices->report(out.status(&now) ? line + "; the new file " + instead(now) : line);
}

// The new file `out` gets the mode, owner and group of the file at `target`,
// when there is one. The owner goes first: a change of owner may clear
// set-id bits, which the mode then gives back.
void keepModeAndOwner(Env& env, File& out, const std::string& target, Diagnostics* notices) {
  FileStatus old;
  // The status follows links, as commitTemp does, so the mode comes from the file that will really
  // be replaced. With no old file (ENOENT) the new one keeps what its creation gave it; other
  // errors are told, and the replacement still goes on.
  if (!env.status(target, &old)) {
    const int error = env.lastError();
    if (error != ENOENT && notices)
      notices->report(target + ": cannot keep its mode and owner (" + systemReason(error) + ")");
    return;
  }
  if (!out.setOwner(old.owner, old.group))
    tellNotKept(notices, out, target, "owner " + ownerText(old), ownedBy);
  if (!out.setPermissions(old.permissions))
    tellNotKept(notices, out, target, "mode " + permissionsText(old.permissions), hasMode);
}

// The temporary is made new, never through a link: a stale regular file is
// removed first, anything else there is refused; it takes the mode and owner
// of the file it replaces before anything is written to it.
std::optional<ReplaceFailure> openTemp(Env& env, const std::string& temp, const std::string& target,
                                       StopFile which, Diagnostics* notices,
                                       std::unique_ptr<File>* out) {
  TempPlace place = TempPlace::kFree;
  if (auto refused = checkTempPlace(env, temp, which, &place)) return refused;
  // The create that follows accepts no existing name, so a stale file must go first, and one that
  // appears in between makes the open fail.
  if (place == TempPlace::kStaleFile && !env.remove(temp))
    return failure(which, StopOp::kOpen, temp, env.lastError());
  *out = env.open(temp, OpenMode::kCreateNew);
  if (!*out) return failure(which, StopOp::kOpen, temp, env.lastError());
  keepModeAndOwner(env, **out, target, notices);
  return std::nullopt;
}

std::optional<ReplaceFailure> writeTemp(File& out, const uint8_t* bytes, size_t n, StopFile which) {
  // An empty piece makes no call, so `bytes` may be null when n is 0.
  if (n > 0 && !out.write(bytes, n))
    return failure(which, StopOp::kWrite, out.path(), out.lastError());
  return std::nullopt;
}

// A failure up to the rename leaves the target untouched; one from the directory flush comes when
// the target already has the new contents.
std::optional<ReplaceFailure> commitTemp(Env& env, File& out, const std::string& target,
                                         const ReplaceStops& stops) {
  // The new contents must be on the disk before they replace the old ones.
  if (!out.sync()) return failure(stops.tempFile, StopOp::kSync, out.path(), out.lastError());
  // Told as a write failure, since a close can be the first to report that written data was not
  // stored.
  if (!out.close()) return failure(stops.tempFile, StopOp::kWrite, out.path(), out.lastError());
  std::string destination;
  // A rename onto a link would replace the link itself. If "a/b" links to "../c/d", the posix env
  // yields "a/../c/d".
  if (!env.followLinks(target, &destination))
    return failure(stops.targetFile, StopOp::kRename, target, env.lastError());
  if (!env.rename(out.path(), destination))
    return failure(stops.targetFile, StopOp::kRename, destination, env.lastError());
  // The rename itself reaches the disk with the directory that holds it.
  const size_t slash = destination.rfind('/');
  // The slash is kept so that "/x" gives "/", not "", which means the working directory.
  const std::string directory = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  if (!env.syncDirectory(directory))
    return failure(stops.targetFile, StopOp::kSync, directory.empty() ? "." : directory,
                   env.lastError());
  return std::nullopt;
}

}  // namespace

// An empty result means the caller may go on, with `place` telling whether a regular file must be
// removed first. On a refusal `place` stays kFree.
std::optional<ReplaceFailure> checkTempPlace(Env& env, const std::string& temp, StopFile which,
                                             TempPlace* place) {
  *place = TempPlace::kFree;
  FileStatus there;
  // Nothing there, or what cannot be asked about: the create then tells.
  if (!env.linkStatus(temp, &there)) return std::nullopt;
  if (there.type == FileType::kDirectory) return failure(which, StopOp::kOpen, temp, EISDIR);
  // Refused for its type, not by a failed call, hence error 0.
  if (const std::optional<StopOp> op = notAFile(there.type)) return failure(which, *op, temp, 0);
  *place = TempPlace::kStaleFile;
  return std::nullopt;
}

// Callers carry on after this as if the step had succeeded: write() uses out_ unchecked, so they
// rely on fatalStop not returning.
void stopOn(const std::optional<ReplaceFailure>& failed) {
  if (failed) fatalStop(failed->kind, failed->path, failed->error, StopSide::kWriting);
}

FileReplacement::FileReplacement(Env& env, std::string temp, std::string target,
                                 const ReplaceStops& stops, Diagnostics* notices)
    : env_(env), temp_(std::move(temp)), target_(std::move(target)), stops_(stops) {
  // openTemp fails only before it has created the temporary, so a stop here leaves nothing of this
  // object's to remove.
  stopOn(openTemp(env_, temp_, target_, stops_.tempFile, notices, &out_));
}

FileReplacement::~FileReplacement() {
  // Once committed, the temporary's name has been renamed away, and removing it could hit a file
  // someone else put there since.
  if (committed_ || stops_.temporary != FailedTemporary::kRemoved) return;
  (void)out_->close();
  (void)env_.remove(temp_);
}

void FileReplacement::write(const uint8_t* bytes, size_t n) {
  stopOn(writeTemp(*out_, bytes, n, stops_.tempFile));
}

// Closes the file, so no write() may follow. When a step fails, committed_ stays false and the
// destructor still cleans up.
void FileReplacement::commit() {
  stopOn(commitTemp(env_, *out_, target_, stops_));
  committed_ = true;
}

std::optional<ReplaceFailure> tryReplaceFile(Env& env, const std::string& target,
                                             const std::string& temp,
                                             const std::vector<uint8_t>& bytes,
                                             const ReplaceStops& stops, Diagnostics* notices) {
  std::unique_ptr<File> out;
  // Returns without any removal: what is at `temp` after a failed open was not made by this call.
  if (auto failed = openTemp(env, temp, target, stops.tempFile, notices, &out)) return failed;
  std::optional<ReplaceFailure> failed;
  // Two and a half blocks of bytes make three writes, the last one half a block. An empty vector
  // makes none, and the target becomes an empty file.
  for (size_t at = 0; at < bytes.size() && !failed; at += kReplaceBlock)
    failed = writeTemp(*out, bytes.data() + at, std::min(kReplaceBlock, bytes.size() - at),
                       stops.tempFile);
  if (!failed) failed = commitTemp(env, *out, target, stops);
  // The results of the cleanup are dropped so that the caller gets the first failure.
  if (failed && stops.temporary == FailedTemporary::kRemoved) {
    (void)out->close();
    (void)env.remove(temp);
  }
  return failed;
}

void replaceFile(Env& env, const std::string& target, const std::string& temp,
                 const std::vector<uint8_t>& bytes, const ReplaceStops& stops,
                 Diagnostics* notices) {
  // By the time this stops, tryReplaceFile has already removed the temporary if `stops` asks for
  // it.
  stopOn(tryReplaceFile(env, target, temp, bytes, stops, notices));
}

}  // namespace harrowix
