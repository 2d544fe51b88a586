#include "bbsfiles/user_index.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
using testkit::caughtStop;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::namesIn;
using testkit::readBytes;
using testkit::ScopedChdir;
using testkit::stopsWith;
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
  // The five entries go to users.tmp in one block.
  EXPECT_EQ(env.count(FaultOp::kWrite, "users.tmp"), 1);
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
  const FatalStop stop = caughtStop([&] { rebuild(env, {2}); });
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kIndex, StopOp::kRename}));
  EXPECT_STREQ(stop.what(), kRebuildFailed);
  EXPECT_EQ(stop.path(), "data/users.idx");  // as resolved in the board directory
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
  const FatalStop stop = caughtStop([&] { rebuild(env, {3}); });
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kIndex, StopOp::kRename}));
  EXPECT_STREQ(stop.what(), kRebuildFailed);
  EXPECT_EQ(stop.error(), EXDEV);
  EXPECT_EQ(readBytes(indexPath()), original_);
  EXPECT_EQ(readBytes(tempPath()), entries(original_, {0, 2}));
  EXPECT_FALSE(fileExists(dir_ / "data/users.tmp"));
}

// The text a symbolic link holds, or "(no link)".
std::string linkText(const std::string& path) {
  char text[4096];
  const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "(no link)" : std::string(text, static_cast<size_t>(n));
}

// An index that is a symbolic link stays a link, with the text it had, and
// the file it leads to gets the new index.
TEST_F(UserIndexTest, AnIndexThatIsALinkGetsTheNewIndexAtItsTarget) {
  struct Case {
    const char* label;
    // The links from data/users.idx on, each with the text it holds, and
    // the file the last one leads to, from the board directory.
    std::vector<std::pair<std::string, std::string>> links;
    std::string target;
  };
  const std::string absolute = dir_ / "store/abs.idx";
  const Case cases[] = {
      {"beside it", {{"data/users.idx", "real.idx"}}, "data/real.idx"},
      {"in another directory", {{"data/users.idx", "../store/users.idx"}}, "store/users.idx"},
      {"by an absolute path", {{"data/users.idx", absolute}}, "store/abs.idx"},
      {"through a second link",
       {{"data/users.idx", "second.idx"}, {"data/second.idx", "../store/users.idx"}},
       "store/users.idx"},
  };
  for (int16_t user : {2, 3, 4})
    board_.addIndexEntry(user);
  write();
  ASSERT_EQ(::mkdir((dir_ / "store").c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& link : c.links)
      ::unlink((dir_ / link.first).c_str());
    writeBytes(dir_ / c.target, original_);
    for (const auto& link : c.links)
      ASSERT_EQ(::symlink(link.second.c_str(), (dir_ / link.first).c_str()), 0);

    rebuild(posixEnv(), {3});

    for (const auto& link : c.links)
      EXPECT_EQ(linkText(dir_ / link.first), link.second);
    EXPECT_EQ(readBytes(dir_ / c.target), entries(original_, {0, 2}));
    EXPECT_FALSE(fileExists(tempPath()));
  }
}

// A link that leads to another file system: the rename there is refused, the
// old index and the link stay, users.tmp is left.
TEST_F(UserIndexTest, AnIndexLinkToAnotherFileSystemStopsAtTheRename) {
  struct stat shm;
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) GTEST_SKIP() << "no /dev/shm";
  struct stat here;
  ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
  if (here.st_dev == shm.st_dev) GTEST_SKIP() << "the temporary directory is on /dev/shm";
  TempDir elsewhere("/dev/shm");
  for (int16_t user : {2, 3})
    board_.addIndexEntry(user);
  write();
  const std::string target = elsewhere / "users.idx";
  writeBytes(target, original_);
  ASSERT_EQ(::unlink(indexPath().c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), indexPath().c_str()), 0);

  const FatalStop stop = caughtStop([&] { rebuild(posixEnv(), {3}); });

  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kIndex, StopOp::kRename}));
  EXPECT_STREQ(stop.what(), kRebuildFailed);
  EXPECT_EQ(stop.path(), target);
  EXPECT_EQ(stop.error(), EXDEV);
  EXPECT_EQ(linkText(indexPath()), target);
  EXPECT_EQ(readBytes(target), original_);
  EXPECT_EQ(readBytes(tempPath()), entries(original_, {0}));
}

TEST_F(UserIndexTest, EveryFailureStopsBeforeTheIndexIsTouched) {
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    StopKind kind;
    bool tempMade;  // users.tmp exists afterwards
    size_t tempBytes;
  };
  // Entries 2, 3, 4, 5 with 3 weeded: three entries, written to users.tmp
  // in one block.
  const size_t e = userindex::kRecordSize;
  const StopKind tempWrite{StopFile::kIndexTemp, StopOp::kWrite};
  const Case cases[] = {
      {"index does not open",
       {{FaultOp::kOpen, "users.idx", 1}},
       {StopFile::kIndex, StopOp::kOpen},
       false,
       0},
      {"users.tmp not creatable",
       {{FaultOp::kOpen, "users.tmp", 1}},
       {StopFile::kIndexTemp, StopOp::kOpen},
       false,
       0},
      {"the write stores nothing",
       {{FaultOp::kWrite, "users.tmp", 1, 0, ENOSPC}},
       tempWrite,
       true,
       0},
      {"the write stops inside the third entry",
       {{FaultOp::kWrite, "users.tmp", 1, 2 * e + 10, ENOSPC}},
       tempWrite,
       true,
       2 * e + 10},
      {"sync fails",
       {{FaultOp::kSync, "users.tmp", 1}},
       {StopFile::kIndexTemp, StopOp::kSync},
       true,
       3 * e},
      {"close fails", {{FaultOp::kClose, "users.tmp", 1}}, tempWrite, true, 3 * e},
      {"rename fails",
       {{FaultOp::kRename, "users.tmp", 1}},
       {StopFile::kIndex, StopOp::kRename},
       true,
       3 * e},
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
      EXPECT_TRUE(
          stopsWith([&] { rebuildUserIndex(env, "data/users.idx", {3}); }, c.kind, kRebuildFailed));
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
  const auto expectStop = [&](StopKind kind) {
    EXPECT_TRUE(stopsWith([&] { rebuild(posixEnv(), {2}); }, kind, kRebuildFailed));
  };
  {
    // A directory named users.tmp cannot be created as a file.
    ASSERT_EQ(::mkdir(tempPath().c_str(), 0777), 0);
    expectStop({StopFile::kIndexTemp, StopOp::kOpen});
    EXPECT_EQ(readBytes(indexPath()), original_);
    ::rmdir(tempPath().c_str());
  }
  {
    ::unlink(indexPath().c_str());
    expectStop({StopFile::kIndex, StopOp::kOpen});
    EXPECT_FALSE(fileExists(indexPath()));
    EXPECT_FALSE(fileExists(tempPath()));
  }
  {
    // The index path is a directory.
    ASSERT_EQ(::mkdir(indexPath().c_str(), 0777), 0);
    expectStop({StopFile::kIndex, StopOp::kOpen});
    EXPECT_TRUE(namesIn(indexPath()).empty());
  }
}

// A large index goes to users.tmp in blocks of 256 KiB; a full disk in the
// second block leaves the first block and what the disk took of the second.
TEST_F(UserIndexTest, LargeIndexIsWrittenInBlocks) {
  constexpr size_t kEntries = 15000;  // two blocks of 256 KiB and a part
  for (size_t i = 0; i < kEntries; ++i)
    board_.addIndexEntry(static_cast<int16_t>(2 + i % 5000));
  write();
  std::vector<size_t> kept;
  for (size_t i = 0; i < kEntries; ++i) {
    if (i % 5000 != 7) kept.push_back(i);
  }
  const Bytes expected = entries(original_, kept);
  {
    FaultEnv env;
    env.add({FaultOp::kWrite, "users.tmp", 2, 1000, ENOSPC});
    EXPECT_TRUE(stopsWith([&] { rebuild(env, {9}); }, {StopFile::kIndexTemp, StopOp::kWrite},
                          kRebuildFailed));
    const Bytes written = readBytes(tempPath());
    ASSERT_GT(written.size(), 256u * 1024 + 1000);
    EXPECT_LT(written.size(), 256u * 1024 + userindex::kRecordSize + 1000);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
    EXPECT_EQ(readBytes(indexPath()), original_);
  }
  FaultEnv env;
  rebuild(env, {9});
  EXPECT_EQ(readBytes(indexPath()), expected);
  EXPECT_EQ(env.count(FaultOp::kWrite, "users.tmp"), 3);
}

}  // namespace
}  // namespace harrowix
