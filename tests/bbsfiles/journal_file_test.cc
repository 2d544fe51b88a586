#include "bbsfiles/journal_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "base/file_names.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::Bytes;
using testkit::caughtStop;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::journalOfOneRun;
using testkit::parsedJournal;
using testkit::readBytes;
using testkit::sampleRunHeader;
using testkit::sampleWeededUser;
using testkit::TempDir;
using testkit::writeBytes;

constexpr char kWriteFailed[] = "\a\nError writing Harrowix.UND!\a";
constexpr char kReadFailed[] = "\a\nError reading Harrowix.UND!\a";

// A journal that does not exist is made under the name as built; one that
// does is found whatever the case of its name and appended to under it.
TEST(UndoJournalTest, AppendsUnderTheNameTheJournalHasAndCreatesItWhenMissing) {
  TempDir dir;
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_FALSE(file.open(true).runs.size());
    file.append(encodeRunHeader(sampleRunHeader(1)));
    file.finish();
  }
  const Bytes first = readBytes(dir / kUndoJournalName);
  ASSERT_EQ(parsedJournal(first).runs.size(), 1u);
  ASSERT_EQ(std::rename((dir / kUndoJournalName).c_str(), (dir / "HARROWIX.UND").c_str()), 0);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_EQ(file.open(true).lastSerial(), 1u);
    file.append(encodeRunHeader(sampleRunHeader(2)));
    file.append(encodeUserChange(sampleWeededUser(3)));
  }  // not finished: a run that stops still leaves its records
  const Bytes second = readBytes(dir / "HARROWIX.UND");
  EXPECT_FALSE(fileExists(dir / kUndoJournalName));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
  const Journal j = parsedJournal(second);
  ASSERT_EQ(j.runs.size(), 2u);
  EXPECT_EQ(j.runs[1].users.size(), 1u);
}

// A journal of version 1, written before records 8 and 9 (the counts
// written) existed, is read as it is and rewritten as version 2 before
// anything is appended, so a program that knows only version 1 refuses it as
// a version it does not know.
TEST(UndoJournalTest, AJournalOfVersionOneIsReadAndBecomesVersionTwo) {
  TempDir dir;
  Bytes records = encodeRunHeader(sampleRunHeader(1));
  for (const Bytes& record : {encodeUserChange(sampleWeededUser(4)), encodeUserCount({38, 37})})
    records.insert(records.end(), record.begin(), record.end());
  Bytes old = {'H', 'X', 'U', 'N', 'D', 'O', 1, 0};
  old.insert(old.end(), records.begin(), records.end());
  writeBytes(dir / kUndoJournalName, old);

  const Journal read = parsedJournal(old);
  EXPECT_EQ(read.version, 1);
  ASSERT_EQ(read.runs.size(), 1u);
  EXPECT_TRUE(read.runs[0].count.has_value());
  EXPECT_FALSE(read.runs[0].countWritten);
  EXPECT_EQ(readBytes(dir / kUndoJournalName), old);  // reading changes nothing

  const Bytes added = encodeUndoUser(1, 4);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_EQ(file.open(false).version, kUndoJournalVersion);
    file.append(added);
    file.finish();
  }
  Bytes expected = journalFileHeader();
  expected.insert(expected.end(), records.begin(), records.end());
  expected.insert(expected.end(), added.begin(), added.end());
  EXPECT_EQ(readBytes(dir / kUndoJournalName), expected);
  EXPECT_EQ(expected[kJournalMagicSize], 2);
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

// A torn last record is dropped through the temporary file before anything
// is appended, so the next record follows the last whole one.
TEST(UndoJournalTest, ATornTailIsRewrittenAwayBeforeTheNextRecord) {
  TempDir dir;
  const Bytes whole = journalOfOneRun();
  const Bytes torn(whole.begin(), whole.end() - 3);
  writeBytes(dir / kUndoJournalName, torn);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_FALSE(file.open(false).tornTail);
    file.append(encodeUndoUser(1, 9));
    file.finish();
  }
  const Bytes after = readBytes(dir / kUndoJournalName);
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<long>(kept), after.begin()));
  const Journal j = parsedJournal(after);
  EXPECT_FALSE(j.tornTail);
  EXPECT_EQ(j.runs[0].undoBegun, (std::vector<int16_t>{4, 9}));
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

// A journal that is a symbolic link stays one when it is rewritten: the file
// the link leads to is replaced.
TEST(UndoJournalTest, AJournalThatIsALinkStaysOneWhenRewritten) {
  TempDir dir;
  const Bytes whole = journalOfOneRun();
  writeBytes(dir / "kept.und", Bytes(whole.begin(), whole.end() - 3));
  ASSERT_EQ(::symlink("kept.und", (dir / kUndoJournalName).c_str()), 0);
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    EXPECT_FALSE(file.open(false).tornTail);
    file.finish();
  }
  struct stat link {};
  ASSERT_EQ(::lstat((dir / kUndoJournalName).c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  EXPECT_EQ(readBytes(dir / "kept.und"),
            Bytes(whole.begin(), whole.begin() + static_cast<long>(kept)));
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

// Of 22 runs, 4 of which changed no user, a new run keeps the newest 16 that
// did and every run after the oldest of them; the serial numbers go on.
TEST(UndoJournalTest, ANewRunKeepsTheLastSixteenRunsThatChangedUsers) {
  TempDir dir;
  {
    JournalFile file(posixEnv(), dir / kUndoJournalName);
    file.open(true);
    for (uint32_t serial = 1; serial <= 22; ++serial) {
      file.append(encodeRunHeader(sampleRunHeader(serial)));
      if (serial % 5 != 0)
        file.append(encodeUserChange(sampleWeededUser(static_cast<int16_t>(serial))));
    }
    file.finish();
  }
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  const Journal& j = file.open(true);
  size_t changing = 0;
  for (const JournalRun& run : j.runs)
    changing += run.changedUsers() ? 1 : 0;
  EXPECT_EQ(changing, kKeptRuns);
  ASSERT_FALSE(j.runs.empty());
  EXPECT_EQ(j.runs.front().header.serial, 3u);  // runs 3 to 22 hold 16 that changed users
  EXPECT_EQ(j.lastSerial(), 22u);
  EXPECT_EQ(parsedJournal(readBytes(dir / kUndoJournalName)).runs.size(), 20u);
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
}

TEST(UndoJournalTest, FailuresStopWithTheJournalsMessages) {
  struct Case {
    const char* name;
    Fault fault;
    bool existing;
    StopKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"create",
       {FaultOp::kOpen, "harrowix.und", 2},
       false,
       {StopFile::kUndoJournal, StopOp::kOpen},
       kWriteFailed},
      {"write",
       {FaultOp::kWrite, "harrowix.und", 1, 5, ENOSPC},
       false,
       {StopFile::kUndoJournal, StopOp::kWrite},
       kWriteFailed},
      {"flush",
       {FaultOp::kSync, "harrowix.und"},
       false,
       {StopFile::kUndoJournal, StopOp::kSync},
       kWriteFailed},
      {"read",
       {FaultOp::kRead, "harrowix.und"},
       true,
       {StopFile::kUndoJournal, StopOp::kRead},
       kReadFailed},
      {"open to read",
       {FaultOp::kOpen, "harrowix.und", 1, 0, EACCES},
       true,
       {StopFile::kUndoJournal, StopOp::kOpen},
       kReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing) writeBytes(dir / kUndoJournalName, journalOfOneRun());
    FaultEnv env;
    env.add(c.fault);
    const FatalStop stop = caughtStop([&] {
      JournalFile file(env, dir / kUndoJournalName);
      file.open(true);
      file.append(encodeRunHeader(sampleRunHeader(2)));
      file.finish();
    });
    EXPECT_EQ(stop.kind(), c.kind);
    EXPECT_STREQ(stop.what(), c.message);
    EXPECT_EQ(stop.path(), dir / kUndoJournalName);
  }
}

}  // namespace
}  // namespace harrowix
