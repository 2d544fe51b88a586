/*
 * Runs the process-wide posixEnv() against real files, with a temporary directory for each test,
 * so nothing carries over from one test to the next. Files are arranged and inspected through test
 * helpers or raw system calls rather than the Env under test, which keeps a fault in one operation
 * from hiding behind another. Failure arrives as a null File or a false result, and lastError(),
 * asked right after the failing call, gives the errno value. Bytes, position and locks are asked
 * of the File that open() returns; names, status and listings are asked of the Env.
 */
#include "bbsfiles/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::boardOwnership;
using testkit::Bytes;
using testkit::fileExists;
using testkit::Ownership;
using testkit::ownershipOf;
using testkit::readText;
using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::writeText;

// Makes one read of at most n bytes and cuts the text to what arrived. A failed read gives "" just
// as the end of the file does, so a caller can't tell the two apart here.
std::string readAll(File& file, size_t n) {
  std::string text(n, '\0');
  const ReadResult got = file.read(text.data(), text.size());
  text.resize(got.failed ? 0 : got.bytes);
  return text;
}

TEST(PosixEnvTest, MissingFilesAndDirectoriesDoNotOpen) {
  TempDir dir;
  ::mkdir((dir / "sub").c_str(), 0777);
  Env& env = posixEnv();
  for (OpenMode mode :
       {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kWriteTruncate, OpenMode::kAppend}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // POSIX lets a directory be opened read-only, so the null for kRead takes more than the
    // system's own refusal.
    EXPECT_EQ(env.open(dir / "sub", mode), nullptr);
    // The creating modes make the file itself at most, not a directory leading to it.
    EXPECT_EQ(env.open(dir / "nodir/file", mode), nullptr);
  }
  // Only the creating modes make a missing file.
  EXPECT_EQ(env.open(dir / "missing", OpenMode::kRead), nullptr);
  EXPECT_EQ(env.open(dir / "missing", OpenMode::kReadWrite), nullptr);
  EXPECT_FALSE(fileExists(dir / "missing"));
}

// Reads and writes share one position: reading 4 bytes leaves it at 4, the seek moves it to 2, and
// writing "ab" brings it back to 4. The next read therefore starts at "4", and only bytes 2 and 3
// of the file have changed.
TEST(PosixEnvTest, ReadWriteModeChangesBytesInPlace) {
  TempDir dir;
  writeText(dir / "f", "0123456789");
  auto file = posixEnv().open(dir / "f", OpenMode::kReadWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path(), dir / "f");
  EXPECT_EQ(readAll(*file, 4), "0123");
  // Starts at a value no position can have, so a tell() that succeeds without storing anything is
  // noticed.
  int64_t at = -1;
  ASSERT_TRUE(file->tell(&at));
  EXPECT_EQ(at, 4);
  ASSERT_TRUE(file->seek(2));
  ASSERT_TRUE(file->write("ab", 2));
  ASSERT_TRUE(file->tell(&at));
  EXPECT_EQ(at, 4);
  // A read past the end returns what there is; at the end it returns 0.
  EXPECT_EQ(readAll(*file, 100), "456789");
  EXPECT_EQ(readAll(*file, 100), "");
  ASSERT_TRUE(file->close());
  // Closing a file already closed counts as success.
  EXPECT_TRUE(file->close());
  EXPECT_EQ(readText(dir / "f"), "01ab456789");
}

// A file keeps nothing read ahead: each read sees the file as it is then.
TEST(PosixEnvTest, EachReadSeesTheFileAsItIsNow) {
  TempDir dir;
  writeText(dir / "f", "0123456789");
  auto file = posixEnv().open(dir / "f", OpenMode::kRead);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(*file, 2), "01");
  writeText(dir / "f", "abcdefghij");
  // The position is still 2, so the read gives bytes 2 to 4 of the new text. A buffer filled by
  // the first read would give "234".
  EXPECT_EQ(readAll(*file, 3), "cde");
  file->close();
}

TEST(PosixEnvTest, ReadModeDoesNotWrite) {
  TempDir dir;
  writeText(dir / "f", "abc");
  auto file = posixEnv().open(dir / "f", OpenMode::kRead);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->write("x", 1));
  file->close();
  EXPECT_EQ(readText(dir / "f"), "abc");
}

TEST(PosixEnvTest, WriteTruncateCreatesOrEmpties) {
  TempDir dir;
  // Longer than the two bytes written later, so a tail left by a missing truncation would show in
  // the comparison.
  writeText(dir / "old", "a long old content");
  for (const std::string name : {"old", "new"}) {
    SCOPED_TRACE(name);
    auto file = posixEnv().open(dir / name, OpenMode::kWriteTruncate);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write("xy", 2));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(readText(dir / name), "xy");
  }
}

TEST(PosixEnvTest, AppendAlwaysWritesAtTheEnd) {
  TempDir dir;
  writeText(dir / "log", "old\r\n");
  auto file = posixEnv().open(dir / "log", OpenMode::kAppend);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write("one", 3));
  // The seek succeeds but doesn't steer the next write: "two" lands after "one" and not over
  // "old".
  ASSERT_TRUE(file->seek(0));
  ASSERT_TRUE(file->write("two", 3));
  // Each write is in the file at once, before the close.
  EXPECT_EQ(readText(dir / "log"), "old\r\nonetwo");
  file->close();

  auto created = posixEnv().open(dir / "fresh", OpenMode::kAppend);
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->write("z", 1));
  created->close();
  EXPECT_EQ(readText(dir / "fresh"), "z");
}

TEST(PosixEnvTest, LargeWriteIsStoredWhole) {
  TempDir dir;
  // Several megabytes and 17 odd bytes, so the size is no multiple of a usual block and a short
  // last piece has to be stored too.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 breaks that rhythm. A block stored 4096 bytes
  // away from its place differs by 16 or 17 in each byte and can't pass for the right one.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 + i / 251);
  auto file = posixEnv().open(dir / "big", OpenMode::kWriteTruncate);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write(big.data(), big.size()));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary text.
  EXPECT_TRUE(readText(dir / "big") == big);
}

TEST(PosixEnvTest, RenameReplacesTheTargetInOneStep) {
  TempDir dir;
  writeText(dir / "from", "new");
  writeText(dir / "to", "old");
  ASSERT_TRUE(posixEnv().rename(dir / "from", dir / "to"));
  EXPECT_EQ(readText(dir / "to"), "new");
  EXPECT_FALSE(fileExists(dir / "from"));
  // A failed rename leaves the target alone.
  EXPECT_FALSE(posixEnv().rename(dir / "from", dir / "to"));
  EXPECT_EQ(readText(dir / "to"), "new");
}

// A removal takes the name away, a link's and not what it leads to; a
// missing file or a directory is refused.
TEST(PosixEnvTest, RemoveTakesAwayTheNameItIsGiven) {
  TempDir dir;
  writeText(dir / "file", "x");
  writeText(dir / "target", "y");
  // The relative target is resolved from the link's own directory, so it names the file made
  // above.
  ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
  ::mkdir((dir / "sub").c_str(), 0777);
  ASSERT_TRUE(posixEnv().remove(dir / "file"));
  EXPECT_FALSE(fileExists(dir / "file"));
  ASSERT_TRUE(posixEnv().remove(dir / "link"));
  EXPECT_EQ(readText(dir / "target"), "y");
  EXPECT_FALSE(posixEnv().remove(dir / "file"));
  EXPECT_EQ(posixEnv().lastError(), ENOENT);
  EXPECT_FALSE(posixEnv().remove(dir / "sub"));
  // EISDIR is what Linux's unlink reports for a directory; POSIX names EPERM.
  EXPECT_EQ(posixEnv().lastError(), EISDIR);
}

// The kind of file a path names, after its links, and that of the path
// itself; a FIFO is never opened to find out.
TEST(PosixEnvTest, StatusTellsWhatKindOfFileAPathNames) {
  TempDir dir;
  writeText(dir / "file", "x");
  ::mkdir((dir / "sub").c_str(), 0777);
  // Opening a FIFO for reading waits for a writer, and there is none here: a status that opened it
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A link to an existing device gives a character device without the privilege that making one
  // needs.
  ASSERT_EQ(::symlink("/dev/null", (dir / "null").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("none", (dir / "dangling").c_str()), 0);
  const struct {
    const char* name;
    bool found;  // the status after the links
    // type is compared only when found is true, so the value in the dangling row has no effect.
    FileType type, linkType;
  } cases[] = {
      {"file", true, FileType::kRegular, FileType::kRegular},
      {"sub", true, FileType::kDirectory, FileType::kDirectory},
      {"fifo", true, FileType::kFifo, FileType::kFifo},
      {"null", true, FileType::kCharacterDevice, FileType::kSymbolicLink},
      {"link", true, FileType::kRegular, FileType::kSymbolicLink},
      {"dangling", false, FileType::kRegular, FileType::kSymbolicLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileStatus st;
    ASSERT_EQ(posixEnv().status(dir / c.name, &st), c.found);
    if (c.found) {
      EXPECT_EQ(st.type, c.type);
      EXPECT_EQ(st.isDirectory, c.type == FileType::kDirectory);
    } else {
      EXPECT_EQ(posixEnv().lastError(), ENOENT);
    }
    // Succeeds for the dangling link as well, since the link itself exists.
    ASSERT_TRUE(posixEnv().linkStatus(dir / c.name, &st));
    EXPECT_EQ(st.type, c.linkType);
  }
  FileStatus st;
  EXPECT_FALSE(posixEnv().linkStatus(dir / "none", &st));
  EXPECT_EQ(posixEnv().lastError(), ENOENT);
}

// The status tells a file's mode, owner and group, as the system has them;
// an open file is given others (another owner only by a privileged process).
TEST(PosixEnvTest, AnOpenFileIsGivenAModeAndAnOwner) {
  TempDir dir;
  writeText(dir / "f", "x");
  ASSERT_EQ(::chmod((dir / "f").c_str(), 0600), 0);
  // Read mode is enough: changing mode or owner depends on who owns the file, not on write access.
  std::unique_ptr<File> file = posixEnv().open(dir / "f", OpenMode::kRead);
  ASSERT_NE(file, nullptr);
  const Ownership wanted = boardOwnership(02640);
  // The owner goes first because a change of owner can clear the set-group-ID bit, which is part
  // of 02640.
  ASSERT_TRUE(file->setOwner(wanted.owner, wanted.group));
  ASSERT_TRUE(file->setPermissions(wanted.permissions));
  const Ownership now = ownershipOf(dir / "f");
  EXPECT_TRUE(now == wanted) << describe(now);
  FileStatus byPath, open;
  ASSERT_TRUE(posixEnv().status(dir / "f", &byPath));
  ASSERT_TRUE(file->status(&open));
  for (const FileStatus& st : {byPath, open}) {
    EXPECT_EQ(st.permissions, 02640u);
    EXPECT_EQ(st.owner, wanted.owner);
    EXPECT_EQ(st.group, wanted.group);
  }
}

TEST(PosixEnvTest, StatusAndListing) {
  TempDir dir;
  writeText(dir / "Five5", "12345");
  ::mkdir((dir / "Sub").c_str(), 0777);
  FileStatus st;
  ASSERT_TRUE(posixEnv().status(dir / "Five5", &st));
  EXPECT_FALSE(st.isDirectory);
  EXPECT_EQ(st.size, 5);
  ASSERT_TRUE(posixEnv().status(dir / "Sub", &st));
  EXPECT_TRUE(st.isDirectory);
  EXPECT_FALSE(posixEnv().status(dir / "none", &st));

  std::vector<std::string> names;
  ASSERT_TRUE(posixEnv().listDirectory(dir.path(), &names));
  // The system lists names in no set order. The comparison also shows that "." and ".." are left
  // out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Five5", "Sub"}));
  {
    // The empty directory text is the current directory.
    ScopedChdir in(dir / "Sub");
    writeText("inner", "");
    ASSERT_TRUE(posixEnv().listDirectory("", &names));
    // names still held two entries before this call, so the listing replaces what the vector had.
    EXPECT_EQ(names, std::vector<std::string>{"inner"});
  }
  EXPECT_FALSE(posixEnv().listDirectory(dir / "none", &names));
}

// The status of a path and of an open file agree, modification time and
// mount included; /proc is a mount of its own.
TEST(PosixEnvTest, StatusTellsTheMount) {
  TempDir dir;
  writeText(dir / "f", "abc");
  FileStatus byPath, open, directory, proc;
  ASSERT_TRUE(posixEnv().status(dir / "f", &byPath));
  std::unique_ptr<File> file = posixEnv().open(dir / "f", OpenMode::kRead);
  ASSERT_TRUE(file && file->status(&open));
  ASSERT_TRUE(posixEnv().status(dir.path(), &directory));
  struct stat st;
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(byPath.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(byPath.modified.tv_sec, st.st_mtim.tv_sec);
  EXPECT_EQ(byPath.modified.tv_nsec, st.st_mtim.tv_nsec);
  EXPECT_EQ(open.size, 3);
  EXPECT_EQ(open.device, byPath.device);
  EXPECT_EQ(open.mountKnown, byPath.mountKnown);
  EXPECT_EQ(open.mount, byPath.mount);
  EXPECT_TRUE(sameMount(byPath, directory));
  // Skipped where /proc can't be asked or the system doesn't tell mounts.
  if (posixEnv().status("/proc", &proc) && byPath.mountKnown) {
    EXPECT_FALSE(sameMount(byPath, proc));
  }

  // Without both mounts the devices decide.
  FileStatus a, b;
  a.device = b.device = 7;
  a.mountKnown = true;
  a.mount = 1;
  b.mount = 2;
  // b.mountKnown is still false, so mounts 1 and 2 are ignored and the equal device 7 makes them
  // the same. Once both are known, the mounts decide and the equal device no longer counts.
  EXPECT_TRUE(sameMount(a, b));
  b.mountKnown = true;
  EXPECT_FALSE(sameMount(a, b));
}

// A shared lock tried and given back: refused while another description holds
// the exclusive lock, and never kept, so a run can lock after it.
TEST(PosixEnvTest, ASharedLockIsTriedAndGivenBack) {
  TempDir dir;
  writeText(dir / "users.dat", "x");
  std::unique_ptr<File> probe = posixEnv().open(dir / "users.dat", OpenMode::kRead);
  ASSERT_NE(probe, nullptr);
  {
    // A second open of the same file has its own lock, so the two conflict even within one
    // process.
    std::unique_ptr<File> run = posixEnv().open(dir / "users.dat", OpenMode::kRead);
    ASSERT_TRUE(run->lockExclusive());
    EXPECT_FALSE(probe->tryLockShared());
    EXPECT_EQ(probe->lastError(), EWOULDBLOCK);
  }
  // run went out of scope with the block above, and its exclusive lock with it.
  EXPECT_TRUE(probe->tryLockShared());
  std::unique_ptr<File> run = posixEnv().open(dir / "users.dat", OpenMode::kRead);
  // probe is still open, so this success can't come from a lock that was dropped by closing it.
  EXPECT_TRUE(run->lockExclusive()) << "the shared lock was given back";
}

TEST(PosixEnvTest, MayCreateInAsksWithoutCreating) {
  TempDir dir;
  EXPECT_TRUE(posixEnv().mayCreateIn(dir.path()));
  {
    ScopedChdir in(dir.path());
    // Here too the empty text stands for the current directory.
    EXPECT_TRUE(posixEnv().mayCreateIn(""));
  }
  EXPECT_FALSE(posixEnv().mayCreateIn(dir / "none"));
  EXPECT_EQ(posixEnv().lastError(), ENOENT);
  std::vector<std::string> names;
  ASSERT_TRUE(posixEnv().listDirectory(dir.path(), &names));
  // An answer found by making a trial file would be caught here if that file were left behind.
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace harrowix
