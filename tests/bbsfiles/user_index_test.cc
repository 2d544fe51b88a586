#include "bbsfiles/user_index.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::BoardBuilder;
using testkit::Bytes;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::namesIn;
using testkit::readBytes;
using testkit::ScopedChdir;
using testkit::stopMessage;
using testkit::TempDir;
using testkit::writeBytes;
using testkit::writeText;

constexpr char kRebuildFailed[] = "\a\nError rebuilding user index!\a";

// The entries `keep` (by position) of an index, in that order.
Bytes entries(const Bytes& index, const std::vector<size_t>& keep) {
  Bytes out;
  for (size_t k : keep) {
    const auto at = index.begin() + static_cast<long>(k * userindex::kRecordSize);
    out.insert(out.end(), at, at + static_cast<long>(userindex::kRecordSize));
  }
  return out;
}

// The board keeps its data in data/; the rebuild runs in the board
// directory, where users.tmp belongs.
class UserIndexTest : public ::testing::Test {
 protected:
  void write() {
    board_.dataDirectory("data/");
    board_.write(dir_.path());
    original_ = readBytes(indexPath());
  }
  std::string indexPath() const { return dir_ / "data/users.idx"; }
  std::string tempPath() const { return dir_ / "users.tmp"; }
  void rebuild(Env& env, const std::vector<int16_t>& weeded) {
    ScopedChdir in(dir_.path());
    rebuildUserIndex(env, "data/users.idx", weeded);
  }

  TempDir dir_;
  BoardBuilder board_;
  Bytes original_;
};

TEST_F(UserIndexTest, DropsWeededUsersAndKeepsTheRestInOrder) {
  // Positions:        0  1  2  3  4  5  6   7
  for (int16_t user : {2, 4, 9, 4, 7, 9, 3, -1})
    board_.addIndexEntry(user);
  board_.trailingBytes("users.idx", userindex::kRecordSize - 1);
  write();
  rebuild(posixEnv(), {4, 9});
  // Both entries of 4 and of 9 are gone, an entry pointing nowhere stays, the
  // trailing remainder is dropped.
  EXPECT_EQ(readBytes(indexPath()), entries(original_, {0, 4, 6, 7}));
  EXPECT_FALSE(fileExists(tempPath()));
  EXPECT_EQ(namesIn(dir_ / "data"),
            (std::vector<std::string>{"Harrowix.DAT", "shortmsg.dat", "users.dat", "users.idx"}));
}

TEST_F(UserIndexTest, EveryEntryOfAWeededUserGoesWhereverItIs) {
  for (int16_t user : {5, 5, 6, 5})
    board_.addIndexEntry(user);
  write();
  rebuild(posixEnv(), {7, 5, 8});
  EXPECT_EQ(readBytes(indexPath()), entries(original_, {2}));
  rebuild(posixEnv(), {6});
  EXPECT_TRUE(readBytes(indexPath()).empty());
}

TEST_F(UserIndexTest, IndexWithoutWeededEntriesIsRewrittenIdentical) {
  for (int16_t user : {2, 3, 4, 300, -300})
    board_.addIndexEntry(user);
  write();
  FaultEnv env;
  rebuild(env, {5, 0x0102, 0x0402});  // 0x0402 shares its low byte with 2
  EXPECT_EQ(readBytes(indexPath()), original_);
  EXPECT_EQ(env.count(FaultOp::kWrite, "users.tmp"), 5);
  EXPECT_EQ(env.count(FaultOp::kRename, "users.tmp"), 1);
  EXPECT_FALSE(fileExists(tempPath()));
}

TEST_F(UserIndexTest, EmptyIndexStaysEmpty) {
  write();
  rebuild(posixEnv(), {2});
  EXPECT_TRUE(fileExists(indexPath()));
  EXPECT_TRUE(readBytes(indexPath()).empty());
}

TEST_F(UserIndexTest, OldUsersTmpIsEmptiedFirst) {
  board_.addIndexEntry(2).addIndexEntry(3);
  write();
  writeText(tempPath(), std::string(500, 'T'));
  rebuild(posixEnv(), {3});
  EXPECT_EQ(readBytes(indexPath()), entries(original_, {0}));
}

TEST_F(UserIndexTest, UsersTmpUnderAnotherCaseIsReused) {
  board_.addIndexEntry(2).addIndexEntry(3);
  write();
  writeText(dir_ / "USERS.TMP", std::string(100, 'T'));
  FaultEnv env;
  env.add({FaultOp::kRename, "users.tmp", 1});
  EXPECT_EQ(stopMessage([&] { rebuild(env, {2}); }), kRebuildFailed);
  EXPECT_EQ(readBytes(dir_ / "USERS.TMP"), entries(original_, {1}));
  EXPECT_FALSE(fileExists(tempPath()));
  rebuild(posixEnv(), {2});
  EXPECT_EQ(readBytes(indexPath()), entries(original_, {1}));
  EXPECT_EQ(namesIn(dir_.path()),
            (std::vector<std::string>{"Vellomar.dat", "data", "email.hdr", "logs"}));
}

TEST_F(UserIndexTest, IndexUnderAnotherCaseIsReplacedUnderItsOwnName) {
  board_.addIndexEntry(2).addIndexEntry(3).addIndexEntry(4);
  write();
  ASSERT_EQ(::rename(indexPath().c_str(), (dir_ / "data/USERS.IDX").c_str()), 0);
  rebuild(posixEnv(), {3});
  EXPECT_EQ(readBytes(dir_ / "data/USERS.IDX"), entries(original_, {0, 2}));
  EXPECT_FALSE(fileExists(indexPath()));
}

// users.tmp is made in the current directory, not beside the index: a
// failed replacement leaves it there and the old index in place.
TEST_F(UserIndexTest, FailedReplacementLeavesOldIndexAndUsersTmp) {
  board_.addIndexEntry(2).addIndexEntry(3).addIndexEntry(4);
  write();
  FaultEnv env;
  env.add({FaultOp::kRename, "users.idx", 1, 0, EXDEV});
  EXPECT_EQ(stopMessage([&] { rebuild(env, {3}); }), kRebuildFailed);
  EXPECT_EQ(readBytes(indexPath()), original_);
  EXPECT_EQ(readBytes(tempPath()), entries(original_, {0, 2}));
  EXPECT_FALSE(fileExists(dir_ / "data/users.tmp"));
}

TEST_F(UserIndexTest, EveryFailureStopsBeforeTheIndexIsTouched) {
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    bool tempMade;  // users.tmp exists afterwards
    size_t tempBytes;
  };
  // Entries 2, 3, 4, 5 with 3 weeded: three writes to users.tmp.
  const size_t e = userindex::kRecordSize;
  const Case cases[] = {
      {"index does not open", {{FaultOp::kOpen, "users.idx", 1}}, false, 0},
      {"users.tmp not creatable", {{FaultOp::kOpen, "users.tmp", 1}}, false, 0},
      {"first write fails", {{FaultOp::kWrite, "users.tmp", 1, 0, ENOSPC}}, true, 0},
      {"third write stores part",
       {{FaultOp::kWrite, "users.tmp", 3, 10, ENOSPC}},
       true,
       2 * e + 10},
      {"sync fails", {{FaultOp::kSync, "users.tmp", 1}}, true, 3 * e},
      {"close fails", {{FaultOp::kClose, "users.tmp", 1}}, true, 3 * e},
      {"rename fails", {{FaultOp::kRename, "users.tmp", 1}}, true, 3 * e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    BoardBuilder board;
    board.dataDirectory("data/");
    for (int16_t user : {2, 3, 4, 5})
      board.addIndexEntry(user);
    board.write(dir.path());
    const Bytes original = readBytes(dir / "data/users.idx");
    FaultEnv env;
    for (const Fault& f : c.faults)
      env.add(f);
    {
      ScopedChdir in(dir.path());
      EXPECT_EQ(stopMessage([&] { rebuildUserIndex(env, "data/users.idx", {3}); }), kRebuildFailed);
    }
    EXPECT_TRUE(env.triggered());
    EXPECT_EQ(readBytes(dir / "data/users.idx"), original);
    EXPECT_EQ(fileExists(dir / "users.tmp"), c.tempMade);
    if (c.tempMade) {
      const Bytes kept = entries(original, {0, 2, 3});
      EXPECT_EQ(readBytes(dir / "users.tmp"),
                Bytes(kept.begin(), kept.begin() + static_cast<long>(c.tempBytes)));
    }
  }
}

TEST_F(UserIndexTest, MissingIndexOrDirectoryInTheWayStops) {
  board_.addIndexEntry(2);
  write();
  {
    // A directory named users.tmp cannot be created as a file.
    ASSERT_EQ(::mkdir(tempPath().c_str(), 0777), 0);
    EXPECT_EQ(stopMessage([&] { rebuild(posixEnv(), {2}); }), kRebuildFailed);
    EXPECT_EQ(readBytes(indexPath()), original_);
    ::rmdir(tempPath().c_str());
  }
  {
    ::unlink(indexPath().c_str());
    EXPECT_EQ(stopMessage([&] { rebuild(posixEnv(), {2}); }), kRebuildFailed);
    EXPECT_FALSE(fileExists(indexPath()));
    EXPECT_FALSE(fileExists(tempPath()));
  }
  {
    // The index path is a directory.
    ASSERT_EQ(::mkdir(indexPath().c_str(), 0777), 0);
    EXPECT_EQ(stopMessage([&] { rebuild(posixEnv(), {2}); }), kRebuildFailed);
    EXPECT_TRUE(namesIn(indexPath()).empty());
  }
}

}  // namespace
}  // namespace harrowix
