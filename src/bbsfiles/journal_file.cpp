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

// Harrowix.UNT beside the journal's real file, where its links lead, so the
// rename over that file stays in one directory, on one mount.
std::string tempBesideRealFile(Env& env, const std::string& journal) {
  std::string real;
  if (!env.followLinks(journal, &real))
    stopWritingJournal(StopOp::kRename, journal, env.lastError());
  return resolvePath(env, directoryOf(real) + kUndoJournalTempName);
}

// Copies `n` bytes of the old journal from `from` on to its replacement, a
// block at a time.
void copyRecords(File& old, uint64_t from, uint64_t n, FileReplacement& out,
                 const std::string& path) {
  if (!old.seek(static_cast<int64_t>(from)))
    stopReadingJournal(StopOp::kPosition, path, old.lastError());
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(n, kReplaceBlock)));
  for (uint64_t left = n; left > 0;) {
    const auto ask = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    const ReadResult got = old.read(block.data(), ask);
    if (got.failed) stopReadingJournal(StopOp::kRead, path, old.lastError());
    // These bytes were read whole a moment ago: fewer now is a journal
    // changed under the program.
    if (got.bytes < ask) stopReadingJournal(StopOp::kDamaged, path, 0);
    out.write(block.data(), ask);
    left -= ask;
  }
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
  std::unique_ptr<File> old;
  readJournalFile(env_, resolved_, &journal_, &old);
  const int64_t keepFrom = pruneForNewRun ? pruneOffset(journal_) : -1;
  // An older version is rewritten as this one before anything of this
  // version is appended to it.
  const bool older = journal_.version != 0 && journal_.version < kUndoJournalVersion;
  if (journal_.tornTail || keepFrom >= 0 || older) {
    rewrite(*old, keepFrom, notices);
    old.reset();
    // The journal as it is now, its runs where the new file has them.
    readJournalFile(env_, resolved_, &journal_);
  }
  old.reset();
  file_ = env_.open(resolved_, OpenMode::kAppend);
  if (!file_)
    stopOpening(env_, StopFile::kUndoJournal, resolved_, env_.lastError(), StopSide::kWriting);
  journal_.exists = true;
  return journal_;
}

void JournalFile::rewrite(File& old, int64_t keepFrom, Diagnostics* notices) {
  // The file header, then the records from the oldest run kept on, without
  // a torn record at the end, copied from the old file in blocks.
  const auto validEnd = static_cast<uint64_t>(std::max<int64_t>(journal_.validBytes, 0));
  const uint64_t from = keepFrom >= 0 ? static_cast<uint64_t>(keepFrom) : kJournalHeaderSize;
  FileReplacement out(env_, tempBesideRealFile(env_, resolved_), resolved_,
                      {StopFile::kUndoJournal, StopFile::kUndoJournal, FailedTemporary::kRemoved},
                      notices);
  const std::vector<uint8_t> header = journalFileHeader();
  out.write(header.data(), header.size());
  if (validEnd > from) copyRecords(old, from, validEnd - from, out, resolved_);
  out.commit();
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
  for (const std::vector<uint8_t>& record : records) {
    if (written_ && sealsChanges(record.front()) && !written_->commit(*file_, false)) {
      stopWritingJournal(StopOp::kSync, written_->failedPath(), written_->failedError());
    }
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
