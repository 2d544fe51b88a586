/*
 * Checks on real files in temporary directories which operation an injected fault hits, what error
 * it reports and what it leaves on the disk. The faults are written in field order: operation,
 * file name, nth, stored bytes, error; what is left out takes its default, so a short one fails
 * with EIO. Several tests repeat the operation after the fault to show that it strikes once. The
 * last test drives the program's own mail and user file code into a stop.
 */
#include "support/fault_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/record_file.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "weeding/weeding_pass.h"

namespace harrowix::testkit {
namespace {

// The tell on b.dat comes first to show that it does not move a.dat's counter: a.dat's 2nd tell
// fails, not the 2nd tell overall. The failed one counts too, which makes 3 in the end.
TEST(FaultEnvTest, FailsOnlyTheNthOperationOnFilesOfThatName) {
  TempDir dir;
  writeText(dir / "a.dat", "0123456789");
  writeText(dir / "b.dat", "abcdefghij");
  FaultEnv env;
  env.add({FaultOp::kTell, "A.DAT", 2, 0, ESPIPE});
  auto a = env.open(dir / "a.dat", OpenMode::kRead);
  auto b = env.open(dir / "b.dat", OpenMode::kRead);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int64_t at = -1;
  EXPECT_TRUE(b->tell(&at));
  EXPECT_TRUE(a->tell(&at));
  EXPECT_FALSE(env.triggered());
  // Cleared so that the ESPIPE seen below can only come from the failing tell.
  errno = 0;
  EXPECT_FALSE(a->tell(&at));
  EXPECT_EQ(errno, ESPIPE);
  EXPECT_TRUE(env.triggered());
  EXPECT_TRUE(a->tell(&at));
  EXPECT_TRUE(b->tell(&at));
  EXPECT_EQ(env.count(FaultOp::kTell, "a.dat"), 3);
  EXPECT_EQ(env.count(FaultOp::kTell, "B.DAT"), 2);
  EXPECT_EQ(env.count(FaultOp::kOpen, "a.dat"), 1);
  EXPECT_EQ(env.count(FaultOp::kSeek, "a.dat"), 0);
}

// As for a user who may only read: reading works, nothing else that writes.
TEST(FaultEnvTest, RefusingWritesLeavesOnlyReading) {
  TempDir dir;
  writeText(dir / "a.dat", "0123");
  FaultEnv env;
  env.refuseWrites();
  EXPECT_NE(env.open(dir / "a.dat", OpenMode::kRead), nullptr);
  // A refused kWriteTruncate must not reach the file, or the "0123" read back at the end would be
  // gone.
  for (const OpenMode mode : {OpenMode::kReadWrite, OpenMode::kWriteTruncate, OpenMode::kAppend}) {
    EXPECT_EQ(env.open(dir / "a.dat", mode), nullptr);
    EXPECT_EQ(env.lastError(), EACCES);
  }
  // kAppend on a missing name shows that a refused open does not create the file either.
  EXPECT_EQ(env.open(dir / "new.dat", OpenMode::kAppend), nullptr);
  EXPECT_FALSE(env.rename(dir / "a.dat", dir / "b.dat"));
  EXPECT_FALSE(env.mayCreateIn(dir.path()));
  EXPECT_EQ(env.lastError(), EACCES);
  EXPECT_EQ(readText(dir / "a.dat"), "0123");
  EXPECT_FALSE(fileExists(dir / "new.dat"));
  EXPECT_FALSE(fileExists(dir / "b.dat"));
}

// Each open returns a new wrapper, so the count has to live in the env: the 1st open passes, the
// 2nd fails, the 3rd passes again. A rule added later for another name starts from that name's own
// counter.
TEST(FaultEnvTest, CountsRunAcrossReopenedFiles) {
  TempDir dir;
  writeText(dir / "x.hdr", "");
  FaultEnv env;
  env.add({FaultOp::kOpen, "x.hdr", 2});
  EXPECT_NE(env.open(dir / "x.hdr", OpenMode::kReadWrite), nullptr);
  EXPECT_EQ(env.open(dir / "x.hdr", OpenMode::kReadWrite), nullptr);
  EXPECT_NE(env.open(dir / "x.hdr", OpenMode::kReadWrite), nullptr);
  // A failed creating open makes no file.
  env.add({FaultOp::kOpen, "new.tmp", 1});
  EXPECT_EQ(env.open(dir / "new.tmp", OpenMode::kWriteTruncate), nullptr);
  EXPECT_FALSE(fileExists(dir / "new.tmp"));
}

// The 2nd write is given 5 bytes and stores 3, so "CDE" lands behind "AB" and the position stands
// at 5, where the "H" of the next write goes. The file is read back while still open, so the bytes
// must be in it as soon as write() returns.
TEST(FaultEnvTest, FailingWriteStoresItsBytesFirst) {
  TempDir dir;
  writeText(dir / "f", "..........");
  FaultEnv env;
  env.add({FaultOp::kWrite, "f", 2, 3, ENOSPC});
  auto f = env.open(dir / "f", OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("AB", 2));
  errno = 0;
  EXPECT_FALSE(f->write("CDEFG", 5));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(readText(dir / "f"), "ABCDE.....");
  EXPECT_TRUE(f->write("H", 1));
  EXPECT_EQ(readText(dir / "f"), "ABCDEH....");
  f->close();
}

TEST(FaultEnvTest, FailingReadSyncAndClose) {
  TempDir dir;
  writeText(dir / "f", "abc");
  FaultEnv env;
  env.add({FaultOp::kRead, "f", 1});
  env.add({FaultOp::kSync, "f", 1});
  env.add({FaultOp::kClose, "f", 1});
  auto f = env.open(dir / "f", OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  char buf[3];
  const ReadResult failed = f->read(buf, 3);
  EXPECT_TRUE(failed.failed);
  // With storedBytes left at 0 the real file is not read and its position stays at 0, which is why
  // the next read gets all 3 bytes.
  EXPECT_EQ(failed.bytes, 0u);
  const ReadResult next = f->read(buf, 3);
  EXPECT_FALSE(next.failed);
  EXPECT_EQ(next.bytes, 3u);
  EXPECT_FALSE(f->sync());
  EXPECT_TRUE(f->sync());
  // The real file is closed by this call although it reports failure. The second close goes
  // straight to the wrapped file and meets no fault.
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(f->close());
}

TEST(FaultEnvTest, RenameFaultMayNameEitherSide) {
  TempDir dir;
  for (const std::string side : {"users.tmp", "USERS.IDX"}) {
    SCOPED_TRACE(side);
    // Both files are written anew for each side, since the pass before ended by renaming users.tmp
    // away; the new env starts the count from 1 again.
    writeText(dir / "users.tmp", "new");
    writeText(dir / "users.idx", "old");
    FaultEnv env;
    env.add({FaultOp::kRename, side, 1, 0, EXDEV});
    errno = 0;
    EXPECT_FALSE(env.rename(dir / "users.tmp", dir / "users.idx"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(readText(dir / "users.idx"), "old");
    // The refused rename was the 1st for this name, so this 2nd one goes through and proves that
    // users.tmp was still there.
    EXPECT_TRUE(env.rename(dir / "users.tmp", dir / "users.idx"));
    EXPECT_EQ(readText(dir / "users.idx"), "new");
  }
}

// As between two mounts: a rename of a file of the name from one directory
// to another fails with EXDEV and changes nothing, however the paths spell the directories; one
// within a directory goes through.
TEST(FaultEnvTest, RenamesAcrossDirectoriesCanBeRefused) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0700), 0);
  writeText(dir / "a.tmp", "new");
  writeText(dir / "other/a.dat", "old");
  FaultEnv env;
  env.refuseRenamesAcrossDirectories("A.TMP");
  errno = 0;
  EXPECT_FALSE(env.rename(dir / "a.tmp", dir / "other/a.dat"));
  EXPECT_EQ(env.lastError(), EXDEV);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(readText(dir / "other/a.dat"), "old");
  EXPECT_TRUE(fileExists(dir / "a.tmp"));
  // "other/.." is the temporary directory itself under another spelling, so a comparison of path
  // texts would wrongly refuse this rename.
  EXPECT_TRUE(env.rename(dir / "a.tmp", dir / "other/../b.tmp"));
  // The name is needed again because the rename above turned the first a.tmp into b.tmp.
  writeText(dir / "other/a.tmp", "new");
  EXPECT_TRUE(env.rename(dir / "other/a.tmp", dir / "other/./a.dat"));
  EXPECT_EQ(readText(dir / "other/a.dat"), "new");
  // Files of other names move between directories as before.
  EXPECT_TRUE(env.rename(dir / "b.tmp", dir / "other/b.dat"));
  EXPECT_EQ(readText(dir / "other/b.dat"), "new");
}

// The stop of an injected fault carries the injected error number and the
// path as resolved: the file on the disk is named in upper case.
TEST(FaultEnvTest, StopCarriesTheInjectedErrorAndTheResolvedPath) {
  // One row for each way into a stop: the fault to inject, the upper-case name on the disk, the
  // code to run with the lower-case name, and the stop expected from it.
  struct Case {
    const char* what;
    Fault fault;
    const char* onDisk;
    std::function<void(Env&, const TempDir&)> run;
    StopKind kind;
  };
  const Case cases[] = {
      {"open of email.hdr",
       {FaultOp::kOpen, "email.hdr", 1, 0, ENOENT},
       "EMAIL.HDR",
       [](Env& env, const TempDir& dir) { markUserMail(env, dir / "email.hdr", 2); },
       {StopFile::kMail, StopOp::kOpen}},
      {"write of users.dat",
       {FaultOp::kWrite, "users.dat", 1, 0, ENOSPC},
       "USERS.DAT",
       [](Env& env, const TempDir& dir) {
         // This open meets no fault, so the stop has to come from the write. The offset is that of
         // the last of the three records made below.
         RecordFile users = openUserFile(env, dir / "users.dat");
         rewriteRecord(users, std::vector<uint8_t>(user::kRecordSize), 2 * user::kRecordSize);
       },
       {StopFile::kUsers, StopOp::kWrite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Filler for three user records. The mail row uses it too, as its open fails before any
    // content matters.
    writeBytes(dir / c.onDisk, Bytes(3 * user::kRecordSize, 0x5A));
    FaultEnv env;
    env.add(c.fault);
    const FatalStop stop = caughtStop([&] { c.run(env, dir); });
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(stop.kind(), c.kind);
    EXPECT_EQ(stop.error(), c.fault.error);
    // The run was given the lower-case name, so equality here shows that the stop holds the name
    // found on the disk.
    EXPECT_EQ(stop.path(), dir / c.onDisk);
  }
}

}  // namespace
}  // namespace harrowix::testkit
