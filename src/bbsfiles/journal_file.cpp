#include "bbsfiles/journal_file.h"

#include <algorithm>
#include <iterator>

#include "base/file_names.h"
#include "bbsfiles/file_util.h"
#include "bbsfiles/journal_frame.h"
#include "bbsfiles/journal_records.h"
#include "bbsfiles/open_failure.h"
#include "bbsfiles/paths.h"

namespace harrowix {

namespace {

// Where the journal is cut for a new run: the header of the oldest of the
// kKeptRuns newest runs that changed users; -1 when nothing is dropped.
int64_t pruneOffset(const Journal& journal) {
  size_t counted = 0;
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    if (!run->changedUsers()) continue;
    if (++counted == kKeptRuns) return run != std::prev(journal.runs.rend()) ? run->offset : -1;
  }
  return -1;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

void stopWritingJournal(StopOp op, const std::string& path, int error) {
  fatalStop({StopFile::kUndoJournal, op}, path, error, StopSide::kWriting);
}

JournalFile::~JournalFile() {
  // A run that stops still leaves its records on the disk; a failure here
  // has no one left to tell.
  if (file_) {
    (void)flush(*file_);
    (void)file_->close();
  }
}

const Journal& JournalFile::open(bool pruneForNewRun, Diagnostics* notices) {
  if (file_) return journal_;
  resolved_ = resolvePath(env_, path_);
  std::vector<uint8_t> bytes;
  if (readJournalBytes(env_, resolved_, &bytes)) journal_ = parseJournalOrStop(bytes, resolved_);
  const int64_t keepFrom = pruneForNewRun ? pruneOffset(journal_) : -1;
  // An older version is rewritten as this one before anything of this
  // version is appended to it.
  const bool older = journal_.version != 0 && journal_.version < kUndoJournalVersion;
  if (journal_.tornTail || keepFrom >= 0 || older) {
    rewrite(bytes, keepFrom, notices);
    journal_ = parseJournalOrStop(bytes, resolved_);
  }
  file_ = env_.open(resolved_, OpenMode::kAppend);
  if (!file_)
    stopOpening(env_, StopFile::kUndoJournal, resolved_, env_.lastError(), StopSide::kWriting);
  journal_.exists = true;
  return journal_;
}

void JournalFile::rewrite(std::vector<uint8_t>& bytes, int64_t keepFrom, Diagnostics* notices) {
  // The file header, then the records from the oldest run kept on, without
  // a torn record at the end.
  std::vector<uint8_t> kept = journalFileHeader();
  const auto validEnd = static_cast<size_t>(std::max<int64_t>(journal_.validBytes, 0));
  const size_t from = keepFrom >= 0 ? static_cast<size_t>(keepFrom) : kJournalHeaderSize;
  if (validEnd > from) kept.insert(kept.end(), bytes.begin() + from, bytes.begin() + validEnd);
  const std::string temp = resolvePath(env_, directoryOf(resolved_) + kUndoJournalTempName);
  replaceFile(env_, resolved_, temp, kept,
              {StopFile::kUndoJournal, StopFile::kUndoJournal, FailedTemporary::kRemoved}, notices);
  bytes = std::move(kept);
}

void JournalFile::append(const std::vector<uint8_t>& record) {
  appendAll({record});
}

void JournalFile::appendAll(const std::vector<std::vector<uint8_t>>& records) {
  if (!file_ || records.empty()) return;
  // A record the reader would take for damage is never written.
  size_t total = 0;
  for (const std::vector<uint8_t>& record : records) {
    if (!recordFitsShape(record)) stopWritingJournal(StopOp::kRecordTooLarge, resolved_, 0);
    total += record.size();
  }
  for (const std::vector<uint8_t>& record : records)
    completionUnflushed_ = completionUnflushed_ || completesChanges(record.front());
  // A new or emptied journal gets its file header with the first record.
  std::vector<uint8_t> bytes;
  if (journal_.validBytes == 0) bytes = journalFileHeader();
  if (bytes.empty() && records.size() == 1) {
    writeBytes(records.front());
    return;
  }
  bytes.reserve(bytes.size() + total);
  for (const std::vector<uint8_t>& record : records)
    bytes.insert(bytes.end(), record.begin(), record.end());
  writeBytes(bytes);
}

void JournalFile::writeBytes(const std::vector<uint8_t>& bytes) {
  if (!file_->write(bytes.data(), bytes.size()))
    stopWritingJournal(StopOp::kWrite, resolved_, file_->lastError());
  journal_.validBytes += static_cast<int64_t>(bytes.size());
}

bool JournalFile::flush(File& file) {
  const bool commits = completionUnflushed_ && written_;
  if (!(commits ? written_->commit(file) : file.sync())) return false;
  completionUnflushed_ = false;
  return true;
}

void JournalFile::stopFlushing(File& file) {
  // A failed commit names the file it could not flush, maybe the journal.
  if (completionUnflushed_ && written_)
    stopWritingJournal(StopOp::kSync, written_->failedPath(), written_->failedError());
  stopWritingJournal(StopOp::kSync, resolved_, file.lastError());
}

void JournalFile::sync() {
  if (file_ && !flush(*file_)) stopFlushing(*file_);
}

void JournalFile::finish() {
  if (!file_) return;
  std::unique_ptr<File> file = std::move(file_);
  if (!flush(*file)) stopFlushing(*file);
  if (!file->close()) stopWritingJournal(StopOp::kWrite, resolved_, file->lastError());
}

}  // namespace harrowix
