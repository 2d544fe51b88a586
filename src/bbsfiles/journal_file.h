// The undo journal opened to append to it, by a run or an undo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "bbsfiles/journal_format.h"
#include "bbsfiles/journal_reader.h"
#include "bbsfiles/written_files.h"
#include "console/diagnostics.h"

namespace harrowix {

// Each append is one write; sync() flushes what was appended to the disk,
// finish() flushes the file and closes it, and a journal left open is
// flushed when it goes away, so a stopped run's records reach the disk too.
// A flush that carries a record of a change completed (completesChanges)
// first flushes the files written through `written` (when given) since
// their last flush, so the record reaches the disk only after the change.
class JournalFile {
 public:
  JournalFile(Env& env, std::string path, WrittenFiles* written = nullptr)
      : env_(env), path_(std::move(path)), written_(written) {}
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Reads the journal frame by frame, rewrites it through the temporary file
  // (made beside the file the journal's links lead to, so the rename never
  // crosses to another mount) when it ends in a torn record, is of an older
  // version (then it becomes this one) or (with `pruneForNewRun`) holds more
  // than kKeptRuns runs that changed users, the oldest dropped, and opens it
  // for appending, created when missing. Returns the journal as it is then;
  // a second call returns it as the first one found it. A journal that stops
  // the reading (readJournal) is left as it is; a rewrite that fails leaves
  // the journal as it was and no temporary file. A rewritten journal keeps its
  // mode and owner where the process may give them, and says to `notices`
  // where it may not (file_util.h).
  const Journal& open(bool pruneForNewRun, Diagnostics* notices = nullptr);
  bool isOpen() const { return file_ != nullptr; }
  const Journal& journal() const { return journal_; }
  // Writes the record at the end of the journal; a record beyond the limits
  // of its type (journal_format.h) stops with "Error writing Harrowix.UND!"
  // before anything is written.
  void append(const std::vector<uint8_t>& record);
  // Writes the records one after another with one write, each checked as
  // append checks it before anything is written.
  void appendAll(const std::vector<std::vector<uint8_t>>& records);
  // Flushes the records appended so far to the disk, before the changes
  // they cover; a failure stops with "Error writing Harrowix.UND!".
  void sync();
  void finish();

 private:
  // Replaces the journal by its file header and its whole records from
  // `keepFrom` (or the first) on, copied from `old`, the journal open for
  // reading, through Harrowix.UNT beside the file its links lead to.
  void rewrite(File& old, int64_t keepFrom, Diagnostics* notices);
  void writeBytes(const std::vector<uint8_t>& bytes);
  // Flushes `file`, the files written before a completion record first.
  bool flush(File& file);
  [[noreturn]] void stopFlushing(File& file);

  Env& env_;
  std::string path_;
  std::string resolved_;
  Journal journal_;
  std::unique_ptr<File> file_;
  WrittenFiles* written_;
  bool completionUnflushed_ = false;
};

[[noreturn]] void stopWritingJournal(StopOp op, const std::string& path, int error);

}  // namespace harrowix
