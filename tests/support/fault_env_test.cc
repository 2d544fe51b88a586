#include "support/fault_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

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
  EXPECT_EQ(f->read(buf, 3), -1);
  EXPECT_EQ(f->read(buf, 3), 3);
  EXPECT_FALSE(f->sync());
  EXPECT_TRUE(f->sync());
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(f->close());
}

TEST(FaultEnvTest, RenameFaultMayNameEitherSide) {
  TempDir dir;
  for (const std::string side : {"users.tmp", "USERS.IDX"}) {
    SCOPED_TRACE(side);
    writeText(dir / "users.tmp", "new");
    writeText(dir / "users.idx", "old");
    FaultEnv env;
    env.add({FaultOp::kRename, side, 1, 0, EXDEV});
    errno = 0;
    EXPECT_FALSE(env.rename(dir / "users.tmp", dir / "users.idx"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(readText(dir / "users.idx"), "old");
    EXPECT_TRUE(env.rename(dir / "users.tmp", dir / "users.idx"));
    EXPECT_EQ(readText(dir / "users.idx"), "new");
  }
}

}  // namespace
}  // namespace harrowix::testkit
