// The cutting seam: which calls count as changes, and the record of every
// call in order.
#include "support/cut_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

TEST(CutEnvTest, CountsChangesAndSyncsApartAndRecordsEveryCallInOrder) {
  TempDir dir;
  writeText(dir / "old.dat", "0123456789");
  CutEnv env;
  {
    auto created = env.open(dir / "new.dat", OpenMode::kWriteTruncate);  // change 1
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(created->write("abc", 3));  // change 2
    ASSERT_TRUE(created->write("", 0));     // no change
    ASSERT_TRUE(created->sync());
    auto appended = env.open(dir / "old.dat", OpenMode::kAppend);  // existed: no change
    ASSERT_NE(appended, nullptr);
    ASSERT_TRUE(appended->write("xy", 2));  // change 3, at the end
    auto edited = env.open(dir / "old.dat", OpenMode::kReadWrite);
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(edited->seek(4));
    ASSERT_TRUE(edited->write("Z", 1));                                      // change 4
    ASSERT_NE(env.open(dir / "log.txt", OpenMode::kAppend), nullptr);        // change 5, created
    EXPECT_EQ(env.open(dir / "none/x", OpenMode::kWriteTruncate), nullptr);  // failed: none
    ASSERT_TRUE(env.rename(dir / "new.dat", dir / "moved.dat"));             // change 6
    EXPECT_FALSE(env.rename(dir / "new.dat", dir / "again.dat"));            // failed: none
  }
  EXPECT_EQ(env.changes(), 6);
  EXPECT_EQ(env.syncs(), 1);
  EXPECT_EQ(readText(dir / "old.dat"), "0123Z56789xy");

  struct Expected {
    FileOpKind kind;
    std::string name;
    int change;
    int64_t offset, length;
    bool created, failed;
  };
  const std::vector<Expected> expected = {
      {FileOpKind::kOpen, "new.dat", 1, -1, -1, true, false},
      {FileOpKind::kWrite, "new.dat", 2, 0, 3, false, false},
      {FileOpKind::kWrite, "new.dat", 0, 3, 0, false, false},
      {FileOpKind::kSync, "new.dat", 0, -1, -1, false, false},
      {FileOpKind::kOpen, "old.dat", 0, -1, -1, false, false},
      {FileOpKind::kWrite, "old.dat", 3, 10, 2, false, false},
      {FileOpKind::kOpen, "old.dat", 0, -1, -1, false, false},
      {FileOpKind::kWrite, "old.dat", 4, 4, 1, false, false},
      {FileOpKind::kOpen, "log.txt", 5, -1, -1, true, false},
      {FileOpKind::kOpen, "none/x", 0, -1, -1, false, true},
      {FileOpKind::kRename, "new.dat", 6, -1, -1, false, false},
      {FileOpKind::kRename, "new.dat", 0, -1, -1, false, true},
  };
  const std::vector<FileOp>& ops = env.operations();
  ASSERT_EQ(ops.size(), expected.size());
  std::string record;
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(describe(ops[i]));
    EXPECT_EQ(ops[i].kind, expected[i].kind);
    EXPECT_EQ(ops[i].path, dir / expected[i].name);
    EXPECT_EQ(ops[i].change, expected[i].change);
    EXPECT_EQ(ops[i].offset, expected[i].offset);
    EXPECT_EQ(ops[i].length, expected[i].length);
    EXPECT_EQ(ops[i].created, expected[i].created);
    EXPECT_EQ(ops[i].failed, expected[i].failed);
    record += encodeFileOp(ops[i]) + "\n";
  }
  EXPECT_EQ(ops[10].to, dir / "moved.dat");

  // The record a child leaves reads back the same; a line the kill cut
  // short is not taken.
  const std::vector<FileOp> decoded = decodeFileOps(record + "w\t1\t0");
  ASSERT_EQ(decoded.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i)
    EXPECT_EQ(encodeFileOp(decoded[i]), encodeFileOp(ops[i]));
}

}  // namespace
}  // namespace harrowix::testkit
