// A journal the programs cannot trust stops all three, each in its own form,
// before anything changes: harrowix and harrowix-undo with "Error reading
// Harrowix.UND!" and a line on standard error that says what is wrong,
// harrowix-report with the run's predicted stop and the undo it cannot show.
// A damaged journal is never taken for one whose last write was cut short,
// so no run or undo cuts the runs after the damage away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/journal_format.h"
#include "report/report_boards.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kJournal[] = "data/Harrowix.UND";
constexpr char kReadFailed[] = "\a\nError reading Harrowix.UND!\a\n";

// Every regular file of the board but the journal, with its bytes; and the
// names in its directories, so a file left behind shows.
std::map<std::string, Bytes> boardFiles(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const std::string& dir : {std::string(), std::string("data/"), std::string("logs/")}) {
    files[dir] = {};
    for (const std::string& name : namesIn(root + "/" + dir)) {
      const std::string path = dir + name;
      files[dir].insert(files[dir].end(), path.begin(), path.end());
      files[dir].push_back('\n');
      struct stat st {};
      if (path != kJournal && ::lstat((root + "/" + path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files[path] = readBytes(root + "/" + path);
    }
  }
  return files;
}

struct JournalCase {
  const char* name;
  // Turns the journal of two runs into the one of the row.
  std::function<void(const std::string& path, const Bytes& journal)> make;
  std::string line;  // standard error's line, without the program's name
  bool unopened;     // refused before it is opened: no regular file, or too large
};

std::vector<JournalCase> journalCases() {
  const std::string damaged = std::string(kJournal) +
                              " is damaged: a record fails its checksum or its length, or names "
                              "a run or a user there cannot be, or it is not an undo journal; "
                              "move it away to run without the undo of the earlier runs";
  const auto rewritten = [](std::function<void(Bytes&)> change) {
    return [change](const std::string& path, const Bytes& journal) {
      Bytes bytes = journal;
      change(bytes);
      ASSERT_EQ(::unlink(path.c_str()), 0);
      writeBytes(path, bytes);
    };
  };
  const auto replaced = [](std::function<void(const std::string&)> make) {
    return [make](const std::string& path, const Bytes&) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
      make(path);
    };
  };
  return {
      // The first run's first user claims 64 KB more than it holds: before,
      // everything from there on was taken for a write cut short.
      {"a bad length byte in the first run",
       rewritten([](Bytes& b) { b[recordStarts(b)[1] + 3] ^= 0x01; }), damaged, false},
      {"a bad checksum in the last record", rewritten([](Bytes& b) { b.back() ^= 0x01; }), damaged,
       false},
      {"a byte missing in the first run",
       rewritten([](Bytes& b) { b.erase(b.begin() + static_cast<long>(recordStarts(b)[1]) + 9); }),
       damaged, false},
      // Before, every undo said the run was marked undone, for ever, and the
      // list still showed it not undone.
      {"the last run's records twice", rewritten([](Bytes& b) {
         const auto last = static_cast<long>(parsedJournal(b).runs.back().offset);
         const Bytes again(b.begin() + last, b.end());
         b.insert(b.end(), again.begin(), again.end());
       }),
       damaged, false},
      // Before, the undo blamed users.dat with a read error.
      {"a hand-made record for user -5", rewritten([](Bytes& b) {
         const Bytes record = encodeUserChange(sampleWeededUser(-5));
         b.insert(b.end(), record.begin(), record.end());
       }),
       damaged, false},
      {"a record of an unknown type", rewritten([](Bytes& b) {
         const Bytes record = frameRecord(14, {b.data(), 4});
         b.insert(b.end(), record.begin(), record.end());
       }),
       std::string(kJournal) + " holds a record of a type this program does not know", false},
      {"a huge sparse file",
       [](const std::string& path, const Bytes&) {
         ASSERT_EQ(::truncate(path.c_str(), int64_t{64} << 30), 0);
       },
       std::string(kJournal) + " is larger than a journal can be (" +
           std::to_string(kLargestJournal) + " bytes)",
       true},
      {"a link to /dev/null",
       replaced([](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }),
       std::string(kJournal) + " is a character device, not a file", true},
      {"a FIFO", replaced([](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }),
       std::string(kJournal) + " is a FIFO, not a file", true},
  };
}

TEST(JournalRefusalTest, AllThreeProgramsStopBeforeAnyChange) {
  for (const JournalCase& c : journalCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    twoRunBoard(kToday).write(dir.path());
    ASSERT_EQ(runInProcess(dir.path(), {"180", "/Y"}, kToday).status, 0);
    ASSERT_EQ(runInProcess(dir.path(), {"3", "/Y"}, kToday).status, 0);
    const std::string path = dir / kJournal;
    c.make(path, readBytes(path));
    struct stat journal {};
    ASSERT_EQ(::lstat(path.c_str(), &journal), 0);
    const auto board = boardFiles(dir.path());
    const Bytes bytes = c.unopened ? Bytes() : readBytes(path);
    // None of them opens what it refuses: an open of the journal fails here,
    // so one that would wait on a FIFO fails the test instead.
    FaultEnv env;
    if (c.unopened) env.add({FaultOp::kOpen, "Harrowix.UND", 1, 0, EIO});

    const InProcessResult run = runInProcess(dir.path(), {"180", "/Y"}, kToday, "", env);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), sizeof kReadFailed - 1)),
              kReadFailed);
    EXPECT_EQ(run.err, "harrowix: " + c.line + "\n");
    for (const char* option : {"--yes", "--list"}) {
      SCOPED_TRACE(option);
      const InProcessResult undo = runUndoInProcess(dir.path(), {option}, kToday, "", env);
      EXPECT_EQ(undo.status, 1);
      EXPECT_EQ(undo.out, kReadFailed);
      EXPECT_EQ(undo.err, "harrowix-undo: " + c.line + "\n");
    }
    const ReportRun report = runReportIn(dir.path(), {"180"}, kToday, false, env);
    EXPECT_EQ(report.status, 0) << report.errors;
    EXPECT_NE(report.out.find("  The run would stop: \"Error reading Harrowix.UND!\" "
                              "(data/Harrowix.UND).\n"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("  Cannot undo     Error reading Harrowix.UND!\n"), std::string::npos)
        << report.out;

    if (c.unopened) {
      EXPECT_EQ(env.count(FaultOp::kOpen, "Harrowix.UND"), 0);
    } else {
      EXPECT_EQ(readBytes(path), bytes);
    }
    EXPECT_EQ(boardFiles(dir.path()), board);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, journal.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, journal.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, journal.st_mtim.tv_nsec);
  }
}

}  // namespace
}  // namespace harrowix::testkit
