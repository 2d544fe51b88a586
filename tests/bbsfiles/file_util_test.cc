#include "bbsfiles/file_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "support/fault_env.h"
#include "support/files.h"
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
using testkit::readBytes;
using testkit::TempDir;
using testkit::writeBytes;

// The catalogue's message for writing users.tmp and users.idx.
constexpr char kFailed[] = "\a\nError rebuilding user index!\a";
constexpr ReplaceStops kStops = {StopFile::kIndexTemp, StopFile::kIndex};

TEST(FileUtilTest, ReadsAWholeFileOrSaysWhichStepFailedAndWhy) {
  struct Case {
    const char* name;
    bool exists;
    Fault fault;
    ReadStep failed;
    int error;
  };
  const Fault none{FaultOp::kOpen, "other"};
  const Case cases[] = {
      {"whole", true, none, ReadStep::kNone, 0},
      {"missing", false, none, ReadStep::kOpen, ENOENT},
      {"not to be opened",
       true,
       {FaultOp::kOpen, "file.bin", 1, 0, EACCES},
       ReadStep::kOpen,
       EACCES},
      {"a bad block", true, {FaultOp::kRead, "file.bin", 1, 3, EIO}, ReadStep::kRead, EIO},
  };
  const Bytes contents = {1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.exists) writeBytes(dir / "file.bin", contents);
    FaultEnv env;
    env.add(c.fault);
    const WholeFile whole = readWholeFile(env, dir / "file.bin");
    EXPECT_EQ(whole.failed, c.failed);
    EXPECT_EQ(whole.error, c.error);
    EXPECT_EQ(whole.bytes, c.failed == ReadStep::kNone ? contents : Bytes{});
  }
}

// The new contents are written in blocks to the temporary, which is renamed
// over the file the link leads to: the link stays a link.
TEST(FileUtilTest, AReplacementIsRenamedOverTheFileItsLinkLeadsTo) {
  TempDir dir;
  writeBytes(dir / "real.bin", {1, 2, 3});
  ASSERT_EQ(::symlink("real.bin", (dir / "link.bin").c_str()), 0);
  const Bytes contents(kReplaceBlock + 5, 0x42);
  FaultEnv env;
  replaceFile(env, dir / "link.bin", dir / "new.tmp", contents, kStops);
  EXPECT_EQ(env.count(FaultOp::kWrite, "new.tmp"), 2);
  char target[64] = {};
  ASSERT_GT(::readlink((dir / "link.bin").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.bin");
  EXPECT_EQ(readBytes(dir / "real.bin"), contents);
  EXPECT_FALSE(fileExists(dir / "new.tmp"));
}

// A failed step stops as the temporary's or the file's, or is returned as
// that by tryReplaceFile, and the file keeps its old contents.
TEST(FileUtilTest, AFailedStepStopsAndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    Fault fault;
    StopKind kind;
    const char* path;
  };
  const Case cases[] = {
      {"create", {FaultOp::kOpen, "new.tmp"}, {StopFile::kIndexTemp, StopOp::kOpen}, "new.tmp"},
      {"write",
       {FaultOp::kWrite, "new.tmp", 1, 2, ENOSPC},
       {StopFile::kIndexTemp, StopOp::kWrite},
       "new.tmp"},
      {"flush", {FaultOp::kSync, "new.tmp"}, {StopFile::kIndexTemp, StopOp::kSync}, "new.tmp"},
      {"close", {FaultOp::kClose, "new.tmp"}, {StopFile::kIndexTemp, StopOp::kWrite}, "new.tmp"},
      {"rename", {FaultOp::kRename, "new.tmp"}, {StopFile::kIndex, StopOp::kRename}, "file.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "file.bin", {1, 2, 3});
    FaultEnv env;
    env.add(c.fault);
    const FatalStop stop = caughtStop([&] {
      replaceFile(env, dir / "file.bin", dir / "new.tmp", {9, 9, 9, 9}, kStops);
    });
    EXPECT_EQ(stop.kind(), c.kind);
    EXPECT_STREQ(stop.what(), kFailed);
    EXPECT_EQ(stop.path(), dir / c.path);
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{1, 2, 3}));

    FaultEnv again;
    again.add(c.fault);
    const std::optional<ReplaceFailure> failed =
        tryReplaceFile(again, dir / "file.bin", dir / "new.tmp", {9, 9, 9, 9}, kStops);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, c.kind);
    EXPECT_EQ(failed->path, dir / c.path);
    EXPECT_EQ(failed->error, c.fault.error);
    EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{1, 2, 3}));
  }
}

TEST(FileUtilTest, ATriedReplacementThatSucceedsReturnsNoFailure) {
  TempDir dir;
  writeBytes(dir / "file.bin", {1, 2, 3});
  EXPECT_FALSE(
      tryReplaceFile(posixEnv(), dir / "file.bin", dir / "new.tmp", {9, 9}, kStops).has_value());
  EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{9, 9}));
  EXPECT_FALSE(fileExists(dir / "new.tmp"));
}

}  // namespace
}  // namespace harrowix
