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
using testkit::recordStarts;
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
TEST(UndoJournalTest, AJournalOfVersionOneIsReadAndBecomesTheCurrentVersion) {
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
  EXPECT_EQ(expected[kJournalMagicSize], kUndoJournalVersion);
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

// A journal of `runs` runs that each weeded a user, run n user n + 1.
Bytes journalOfRuns(uint32_t runs) {
  Bytes bytes = journalFileHeader();
  for (uint32_t serial = 1; serial <= runs; ++serial) {
    for (const Bytes& record :
         {encodeRunHeader(sampleRunHeader(serial)),
          encodeUserChange(sampleWeededUser(static_cast<int16_t>(serial + 1)))})
      bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A journal that is a symbolic link stays one when it is rewritten, to drop
// a torn record or to drop the oldest runs: the file the link leads to is
// replaced.
TEST(UndoJournalTest, AJournalThatIsALinkStaysOneWhenRewritten) {
  const Bytes whole = journalOfOneRun();
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  const Bytes many = journalOfRuns(kKeptRuns + 1);
  const size_t oldest = recordStarts(many)[2];  // run 2's header
  Bytes pruned = journalFileHeader();
  pruned.insert(pruned.end(), many.begin() + static_cast<long>(oldest), many.end());
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;
  };
  const Case cases[] = {
      {"a torn record dropped", Bytes(whole.begin(), whole.end() - 3),
       Bytes(whole.begin(), whole.begin() + static_cast<long>(kept))},
      {"the oldest run dropped", many, pruned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "kept.und", c.before);
    ASSERT_EQ(::symlink("kept.und", (dir / kUndoJournalName).c_str()), 0);
    {
      JournalFile file(posixEnv(), dir / kUndoJournalName);
      EXPECT_FALSE(file.open(true).tornTail);
      file.finish();
    }
    struct stat link {};
    ASSERT_EQ(::lstat((dir / kUndoJournalName).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(readBytes(dir / "kept.und"), c.after);
    EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
  }
}

// A journal that is a link into another directory (on another mount, as a
// rename across directories fails here) is rewritten through Harrowix.UNT
// beside the file the link leads to: a torn record dropped, the oldest run
// dropped, an older version made this one. The link stays one.
TEST(UndoJournalTest, AJournalLinkedElsewhereIsRewrittenBesideItsFile) {
  const Bytes whole = journalOfOneRun();
  const size_t kept = whole.size() - encodeRunUndone(1, 2, 0).size();
  const Bytes many = journalOfRuns(kKeptRuns + 1);
  Bytes pruned = journalFileHeader();
  pruned.insert(pruned.end(), many.begin() + static_cast<long>(recordStarts(many)[2]), many.end());
  Bytes versionOne = whole;
  versionOne[kJournalMagicSize] = 1;
  struct Case {
    const char* name;
    Bytes before;
    bool forRun;
    Bytes after;
  };
  const Case cases[] = {
      {"a torn record dropped", Bytes(whole.begin(), whole.end() - 3), false,
       Bytes(whole.begin(), whole.begin() + static_cast<long>(kept))},
      {"the oldest run dropped", many, true, pruned},
      {"version 1 made this one", versionOne, false, whole},
  };
  for (const Case& c : cases) {
    for (const char* link : {"elsewhere/kept.und", "../board/elsewhere/kept.und"}) {
      SCOPED_TRACE(std::string(c.name) + ", a link to " + link);
      TempDir dir;
      ASSERT_EQ(::mkdir((dir / "board").c_str(), 0700), 0);
      ASSERT_EQ(::mkdir((dir / "board/elsewhere").c_str(), 0700), 0);
      writeBytes(dir / "board/elsewhere/kept.und", c.before);
      const std::string journal = dir / (std::string("board/") + kUndoJournalName);
      ASSERT_EQ(::symlink(link, journal.c_str()), 0);
      FaultEnv env;
      env.refuseRenamesAcrossDirectories(kUndoJournalTempName);
      {
        JournalFile file(env, journal);
        const Journal& j = file.open(c.forRun);
        EXPECT_FALSE(j.tornTail);
        EXPECT_EQ(j.version, kUndoJournalVersion);
        file.finish();
      }
      EXPECT_EQ(env.count(FaultOp::kRename, kUndoJournalTempName), 1);
      struct stat st {};
      ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(readBytes(dir / "board/elsewhere/kept.und"), c.after);
      EXPECT_FALSE(fileExists(dir / (std::string("board/") + kUndoJournalTempName)));
      EXPECT_FALSE(fileExists(dir / (std::string("board/elsewhere/") + kUndoJournalTempName)));
    }
  }
}

// The one rule of what may stand at a temporary's place holds where
// Harrowix.UNT is now made, beside the linked file: a stale regular file is
// replaced, a link or a directory refused and left; what stands beside the
// link itself is no longer in the way.
TEST(UndoJournalTest, TheTemporarysPlaceRuleHoldsBesideTheLinkedFile) {
  const Bytes whole = journalOfOneRun();
  const Bytes torn(whole.begin(), whole.end() - 3);
  struct Case {
    const char* name;
    std::string place;  // under the temporary directory
    bool directory;     // a directory there, else a link to a file
    StopOp stop;        // kNone: the rewrite goes through
  };
  const Case cases[] = {
      {"a link beside the linked file", "elsewhere", false, StopOp::kIsLink},
      {"a directory beside the linked file", "elsewhere", true, StopOp::kOpen},
      {"a link beside the journal's link", "board", false, StopOp::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* sub : {"board", "elsewhere"})
      ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
    writeBytes(dir / "elsewhere/kept.und", torn);
    writeBytes(dir / "target", {1, 2, 3});
    const std::string journal = dir / (std::string("board/") + kUndoJournalName);
    ASSERT_EQ(::symlink("../elsewhere/kept.und", journal.c_str()), 0);
    const std::string temp = dir / (c.place + "/" + kUndoJournalTempName);
    if (c.directory) {
      ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(::symlink((dir / "target").c_str(), temp.c_str()), 0);
    }
    FaultEnv env;
    env.refuseRenamesAcrossDirectories(kUndoJournalTempName);
    const FatalStop stop = caughtStop([&] { JournalFile(env, journal).open(false); });
    struct stat st {};
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), c.directory);
    EXPECT_EQ(S_ISLNK(st.st_mode), !c.directory);
    EXPECT_EQ(readBytes(dir / "target"), (Bytes{1, 2, 3}));
    if (c.stop == StopOp::kNone) {
      EXPECT_STREQ(stop.what(), "(no stop)");
      EXPECT_FALSE(parsedJournal(readBytes(dir / "elsewhere/kept.und")).tornTail);
      continue;
    }
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUndoJournal, c.stop}));
    EXPECT_STREQ(stop.what(), kWriteFailed);
    // The path as the link gives it.
    EXPECT_EQ(stop.path(), dir / (std::string("board/../elsewhere/") + kUndoJournalTempName));
    EXPECT_EQ(readBytes(dir / "elsewhere/kept.und"), torn);
  }
  // A stale regular file there is removed first and the rewrite goes on.
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
  writeBytes(dir / "elsewhere/kept.und", torn);
  writeBytes(dir / (std::string("elsewhere/") + kUndoJournalTempName), Bytes(100, 9));
  ASSERT_EQ(::symlink("elsewhere/kept.und", (dir / kUndoJournalName).c_str()), 0);
  FaultEnv env;
  env.refuseRenamesAcrossDirectories(kUndoJournalTempName);
  JournalFile(env, dir / kUndoJournalName).open(false);
  EXPECT_EQ(readBytes(dir / "elsewhere/kept.und"),
            Bytes(whole.begin(), whole.end() - encodeRunUndone(1, 2, 0).size()));
  EXPECT_FALSE(fileExists(dir / (std::string("elsewhere/") + kUndoJournalTempName)));
}

// Only a torn write is rewritten away: a journal the reader finds damaged
// stops a run or an undo as it opens the journal, and is left byte for byte.
TEST(UndoJournalTest, ADamagedJournalIsNeverRewritten) {
  const Bytes whole = journalOfOneRun();
  const std::vector<size_t> starts = recordStarts(whole);
  Bytes middleLength = whole;
  middleLength[starts[2] + 3] ^= 0x01;  // the second user record claims 64 KB more
  Bytes lastChecksum = whole;
  lastChecksum.back() ^= 0x01;
  Bytes missingByte = whole;
  missingByte.erase(missingByte.begin() + static_cast<long>(starts[1]) + 7);
  for (const Bytes* bytes : {&middleLength, &lastChecksum, &missingByte}) {
    for (const bool forRun : {true, false}) {
      SCOPED_TRACE(std::string(bytes == &middleLength   ? "a middle length"
                               : bytes == &lastChecksum ? "the last checksum"
                                                        : "a missing byte") +
                   (forRun ? ", a run" : ", an undo"));
      TempDir dir;
      writeBytes(dir / kUndoJournalName, *bytes);
      JournalFile file(posixEnv(), dir / kUndoJournalName);
      const FatalStop stop = caughtStop([&] { file.open(forRun); });
      EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUndoJournal, StopOp::kDamaged}));
      EXPECT_STREQ(stop.what(), kReadFailed);
      EXPECT_FALSE(file.isOpen());
      EXPECT_EQ(readBytes(dir / kUndoJournalName), *bytes);
      EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
    }
  }
}

// A rewrite that fails at any step stops with the journal's write message
// and leaves the journal as it was and no Harrowix.UNT.
TEST(UndoJournalTest, AFailedRewriteLeavesTheJournalAndNoTemporary) {
  struct Case {
    const char* name;
    Fault fault;
    StopOp op;
  };
  const Case cases[] = {
      {"create", {FaultOp::kOpen, kUndoJournalTempName}, StopOp::kOpen},
      {"write", {FaultOp::kWrite, kUndoJournalTempName, 1, 5, ENOSPC}, StopOp::kWrite},
      {"flush", {FaultOp::kSync, kUndoJournalTempName}, StopOp::kSync},
      {"close", {FaultOp::kClose, kUndoJournalTempName}, StopOp::kWrite},
      {"rename", {FaultOp::kRename, kUndoJournalTempName}, StopOp::kRename},
  };
  const Bytes whole = journalOfOneRun();
  const Bytes torn(whole.begin(), whole.end() - 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / kUndoJournalName, torn);
    FaultEnv env;
    env.add(c.fault);
    const FatalStop stop =
        caughtStop([&] { JournalFile(env, dir / kUndoJournalName).open(false); });
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUndoJournal, c.op}));
    EXPECT_STREQ(stop.what(), kWriteFailed);
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(readBytes(dir / kUndoJournalName), torn);
    EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
  }
  // A removal that fails as well is not told: the stop is the write's, and
  // the next rewrite empties the temporary before it writes.
  TempDir dir;
  writeBytes(dir / kUndoJournalName, torn);
  FaultEnv env;
  env.add({FaultOp::kWrite, kUndoJournalTempName, 1, 5, ENOSPC});
  env.add({FaultOp::kRemove, kUndoJournalTempName});
  const FatalStop stop = caughtStop([&] { JournalFile(env, dir / kUndoJournalName).open(false); });
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUndoJournal, StopOp::kWrite}));
  EXPECT_EQ(env.count(FaultOp::kRemove, kUndoJournalTempName), 1);
  EXPECT_TRUE(fileExists(dir / kUndoJournalTempName));
  JournalFile(posixEnv(), dir / kUndoJournalName).open(false);
  EXPECT_FALSE(fileExists(dir / kUndoJournalTempName));
  EXPECT_FALSE(parsedJournal(readBytes(dir / kUndoJournalName)).tornTail);
}

// A record beyond the limits of its type is never written: the reader would
// take it for damage, and the journal could never be read again.
TEST(UndoJournalTest, ARecordBeyondItsLimitsStopsBeforeItIsWritten) {
  TempDir dir;
  writeBytes(dir / kUndoJournalName, journalOfOneRun());
  UserChange change = sampleWeededUser(9);
  change.mail.resize(kMostMailPerUser + 1);
  JournalFile file(posixEnv(), dir / kUndoJournalName);
  file.open(true);
  const FatalStop stop = caughtStop([&] { file.append(encodeUserChange(change)); });
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kUndoJournal, StopOp::kRecordTooLarge}));
  EXPECT_STREQ(stop.what(), kWriteFailed);
  file.finish();
  EXPECT_EQ(readBytes(dir / kUndoJournalName), journalOfOneRun());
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
        file.append(encodeUserChange(sampleWeededUser(static_cast<int16_t>(serial + 1))));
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
       {FaultOp::kOpen, "harrowix.und", 1},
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
