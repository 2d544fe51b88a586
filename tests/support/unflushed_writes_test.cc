// What the power cut of the cut seam puts back: the bytes written since a
// file's last flush (of every file, or of one name only), a rename and a
// file made since their directory's last flush; nothing flushed.
#include "support/unflushed_writes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/cut_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const Bytes kOld = {1, 2, 3, 4};

// Writes `bytes` at `offset` of the file at `path` through `env`, flushed
// when asked.
void writeAt(Env& env, const std::string& path, int64_t offset, const Bytes& bytes, bool flush) {
  std::unique_ptr<File> file = env.open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(file && file->seek(offset) && file->write(bytes.data(), bytes.size()));
  if (flush) {
    ASSERT_TRUE(file->sync());
  }
}

TEST(UnflushedWritesTest, WritesNotFlushedAreLostAsTheCutSays) {
  struct Case {
    const char* label;
    PowerCut power;
    bool flushA;
    Bytes a, b;  // the two files after the cut
  };
  const Case cases[] = {
      {"every file", PowerCut::allFiles(), false, kOld, kOld},
      {"a flushed file keeps its writes", PowerCut::allFiles(), true, {1, 9, 9, 9, 9}, kOld},
      {"one file only", PowerCut::only("b.dat"), false, {1, 9, 9, 9, 9}, kOld},
      {"nothing lost", PowerCut::none(), false, {1, 9, 9, 9, 9}, {7, 7, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeBytes(dir / "a.dat", kOld);
    writeBytes(dir / "b.dat", kOld);
    CutEnv env(0, posixEnv(), -1, CutAction::kKill, c.power);
    // Over the end of a.dat and then over what that wrote: both go back.
    writeAt(env, dir / "a.dat", 1, {8, 8, 8, 8}, false);
    writeAt(env, dir / "a.dat", 2, {9, 9, 9}, c.flushA);
    writeAt(env, dir / "a.dat", 1, {9}, c.flushA);
    writeAt(env, dir / "b.dat", 0, {7, 7}, false);
    if (env.unflushed()) env.unflushed()->lose(c.power);
    EXPECT_EQ(readBytes(dir / "a.dat"), c.a);
    EXPECT_EQ(readBytes(dir / "b.dat"), c.b);
  }
}

TEST(UnflushedWritesTest, ARenameOrANewFileGoesUnlessItsDirectoryWasFlushed) {
  for (const bool directoryFlushed : {false, true}) {
    SCOPED_TRACE(directoryFlushed ? "directory flushed" : "directory not flushed");
    TempDir dir;
    writeBytes(dir / "old.dat", kOld);
    CutEnv env(0, posixEnv(), -1, CutAction::kKill, PowerCut::allFiles());
    {
      std::unique_ptr<File> made = env.open(dir / "new.tmp", OpenMode::kCreateNew);
      ASSERT_TRUE(made && made->write("\5\6", 2) && made->sync());
      std::unique_ptr<File> log = env.open(dir / "made.log", OpenMode::kAppend);
      ASSERT_TRUE(log && log->write("x", 1) && log->sync());
    }
    ASSERT_TRUE(env.rename(dir / "new.tmp", dir / "old.dat"));
    if (directoryFlushed) {
      ASSERT_TRUE(env.syncDirectory(dir.path() + "/"));
    }
    env.unflushed()->lose(PowerCut::allFiles());
    const Bytes renamed = {5, 6};
    EXPECT_EQ(readBytes(dir / "old.dat"), directoryFlushed ? renamed : kOld);
    // Renamed back and, made since the flush, gone; or renamed for good.
    EXPECT_FALSE(fileExists(dir / "new.tmp"));
    EXPECT_EQ(fileExists(dir / "made.log"), directoryFlushed);
  }
}

}  // namespace
}  // namespace harrowix::testkit
