// The dry-run seam: what a run writes, creates, empties, renames and removes
// stays in memory, where later reads, status queries and listings see it; the disk is
// only ever read, and every write is noted with whether it changed the bytes.
#include "bbsfiles/dry_run_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/fault_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ageFile;
using testkit::fileExists;
using testkit::modifiedNanos;
using testkit::namesIn;
using testkit::readText;
using testkit::TempDir;
using testkit::writeText;

std::string readAll(File& file) {
  std::string text(4096, '\0');
  const ReadResult got = file.read(text.data(), text.size());
  text.resize(got.failed ? 0 : got.bytes);
  return text;
}

std::string contentOf(Env& env, const std::string& path) {
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  return file ? readAll(*file) : "(cannot be opened)";
}

// Makes a file in memory, as the index rebuild makes users.tmp.
bool makeInMemory(DryRunEnv& dry, const std::string& path, const std::string& text) {
  std::unique_ptr<File> file = dry.open(path, OpenMode::kWriteTruncate);
  return file && file->write(text.data(), text.size()) && file->close();
}

bool listed(Env& env, const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  return env.listDirectory(dir, &names) &&
         std::find(names.begin(), names.end(), name) != names.end();
}

// Every file of a directory with its text and modification time.
std::map<std::string, std::pair<std::string, int64_t>> disk(const TempDir& dir) {
  std::map<std::string, std::pair<std::string, int64_t>> files;
  for (const std::string& name : namesIn(dir.path())) {
    struct stat st;
    if (::stat((dir / name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files[name] = {readText(dir / name), modifiedNanos(dir / name)};
    else
      files[name] = {"(directory)", 0};
  }
  return files;
}

// Notes the mode of every open that reaches the real file system.
class OpenModes : public EnvWrapper {
 public:
  OpenModes() : EnvWrapper(posixEnv()) {}
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    modes.push_back(mode);
    return target().open(path, mode);
  }
  std::vector<OpenMode> modes;
};

using Noted = std::tuple<std::string, int64_t, int64_t, bool>;  // path, offset, length, changed

std::vector<Noted> writesOf(const DryRunEnv& dry) {
  std::vector<Noted> noted;
  for (const DryRunEnv::Write& w : dry.writes())
    noted.emplace_back(w.path, w.offset, w.length, w.changed);
  return noted;
}

TEST(DryRunEnvTest, WritesStayInMemoryWhereLaterReadsSeeThem) {
  TempDir dir;
  writeText(dir / "f", "0123456789");
  ageFile(dir / "f");
  const auto before = disk(dir);
  OpenModes real;
  DryRunEnv dry(real);

  std::unique_ptr<File> writer = dry.open(dir / "f", OpenMode::kReadWrite);
  ASSERT_NE(writer, nullptr);
  // Another run holds the real lock: the dry run takes none.
  std::unique_ptr<File> holder = posixEnv().open(dir / "f", OpenMode::kRead);
  ASSERT_TRUE(holder->lockExclusive());
  EXPECT_TRUE(writer->lockExclusive());
  EXPECT_EQ(readAll(*writer), "0123456789");
  ASSERT_TRUE(writer->seek(2));
  ASSERT_TRUE(writer->write("ab", 2));
  // Past the end: the gap reads as zeros, as on the disk.
  ASSERT_TRUE(writer->seek(12));
  ASSERT_TRUE(writer->write("Z", 1));
  EXPECT_TRUE(writer->sync());
  const std::string expected = std::string("01ab456789") + '\0' + '\0' + "Z";

  std::unique_ptr<File> reader = dry.open(dir / "f", OpenMode::kRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAll(*reader), expected);
  ASSERT_TRUE(writer->seek(1));
  EXPECT_EQ(readAll(*writer), expected.substr(1));
  FileStatus viaEnv, viaFile, onDisk;
  ASSERT_TRUE(dry.status(dir / "f", &viaEnv));
  ASSERT_TRUE(reader->status(&viaFile));
  ASSERT_TRUE(posixEnv().status(dir / "f", &onDisk));
  EXPECT_EQ(viaEnv.size, 13);
  EXPECT_EQ(viaFile.size, 13);
  EXPECT_NE(viaEnv.modified.tv_sec, onDisk.modified.tv_sec) << "the write is newer than the file";
  EXPECT_TRUE(writer->close());
  EXPECT_TRUE(reader->close());

  EXPECT_EQ(disk(dir), before);
  EXPECT_EQ(real.modes, std::vector<OpenMode>(real.modes.size(), OpenMode::kRead));
  EXPECT_EQ(real.modes.size(), 2u);
}

TEST(DryRunEnvTest, EveryWriteIsNotedWithWhetherItChangedTheBytes) {
  TempDir dir;
  writeText(dir / "f", "abcdef");
  DryRunEnv dry(posixEnv());
  const std::string path = dir / "f";
  std::unique_ptr<File> file = dry.open(path, OpenMode::kReadWrite);
  ASSERT_NE(file, nullptr);
  char record[2];
  ASSERT_EQ(file->read(record, 2).bytes, 2u);
  ASSERT_TRUE(file->seek(0));
  ASSERT_TRUE(file->write(record, 2));  // read and written back as it was
  ASSERT_TRUE(file->write("xy", 2));
  ASSERT_TRUE(file->seek(2));
  ASSERT_TRUE(file->write("xy", 2));  // the same as the write before
  ASSERT_TRUE(file->seek(5));
  ASSERT_TRUE(file->write("fg", 2));  // "f" as it was, "g" new
  std::unique_ptr<File> log = dry.open(path, OpenMode::kAppend);
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->seek(0));
  ASSERT_TRUE(log->write("h", 1));  // at the end, wherever the position is
  ASSERT_TRUE(file->seek(3));
  ASSERT_TRUE(file->write("QRS", 3));  // over two earlier writes and a byte between them

  const std::vector<Noted> expected = {
      {path, 0, 2, false}, {path, 2, 2, true}, {path, 2, 2, false},
      {path, 5, 2, true},  {path, 7, 1, true}, {path, 3, 3, true},
  };
  EXPECT_EQ(writesOf(dry), expected);
  EXPECT_EQ(contentOf(dry, path), "abxQRSgh");
  EXPECT_EQ(readText(path), "abcdef");
}

TEST(DryRunEnvTest, CreatedAndEmptiedFilesLiveInMemory) {
  TempDir dir;
  writeText(dir / "old", "a long old content");
  ::mkdir((dir / "sub").c_str(), 0777);
  const auto before = disk(dir);
  DryRunEnv dry(posixEnv());

  std::unique_ptr<File> emptied = dry.open(dir / "old", OpenMode::kWriteTruncate);
  ASSERT_NE(emptied, nullptr);
  ASSERT_TRUE(emptied->write("new", 3));
  char byte;
  EXPECT_TRUE(emptied->read(&byte, 1).failed) << "opened for writing only";
  EXPECT_EQ(contentOf(dry, dir / "old"), "new");

  for (const char* text : {"a", "b"}) {
    std::unique_ptr<File> log = dry.open(dir / "fresh", OpenMode::kAppend);
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->write(text, 1));
  }
  EXPECT_EQ(contentOf(dry, dir / "fresh"), "ab");
  FileStatus status;
  ASSERT_TRUE(dry.status(dir / "fresh", &status));
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(status.size, 2);
  EXPECT_TRUE(listed(dry, dir.path(), "fresh"));
  EXPECT_FALSE(listed(posixEnv(), dir.path(), "fresh"));

  // Where the real open fails, the dry one fails with the same error.
  struct Failing {
    std::string path;
    OpenMode mode;
  };
  const Failing failing[] = {
      {dir / "missing", OpenMode::kRead},
      {dir / "missing", OpenMode::kReadWrite},
      {dir / "sub", OpenMode::kRead},
      {dir / "sub", OpenMode::kReadWrite},
      {dir / "sub", OpenMode::kWriteTruncate},
      {dir / "sub", OpenMode::kAppend},
      {dir / "nodir/x", OpenMode::kWriteTruncate},
      {dir / "nodir/x", OpenMode::kAppend},
      {dir / "old/x", OpenMode::kAppend},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.path + " mode " + std::to_string(static_cast<int>(f.mode)));
    Env& realEnv = posixEnv();
    ASSERT_EQ(realEnv.open(f.path, f.mode), nullptr);
    EXPECT_EQ(dry.open(f.path, f.mode), nullptr);
    EXPECT_EQ(dry.lastError(), realEnv.lastError());
  }
  EXPECT_EQ(disk(dir), before);
}

TEST(DryRunEnvTest, RenamesHappenInMemory) {
  TempDir dir;
  writeText(dir / "users.idx", "old index");
  writeText(dir / "plain", "never opened");
  ::mkdir((dir / "sub").c_str(), 0777);
  const auto before = disk(dir);
  DryRunEnv dry(posixEnv());
  ASSERT_TRUE(makeInMemory(dry, dir / "users.tmp", "new index"));
  // A file open before the rename goes on reading what it opened.
  std::unique_ptr<File> held = dry.open(dir / "users.idx", OpenMode::kRead);
  ASSERT_NE(held, nullptr);

  ASSERT_TRUE(dry.rename(dir / "users.tmp", dir / "users.idx"));
  EXPECT_EQ(contentOf(dry, dir / "users.idx"), "new index");
  EXPECT_EQ(readAll(*held), "old index");
  FileStatus status;
  EXPECT_FALSE(dry.status(dir / "users.tmp", &status));
  EXPECT_EQ(dry.open(dir / "users.tmp", OpenMode::kRead), nullptr);
  EXPECT_EQ(dry.lastError(), ENOENT);
  EXPECT_TRUE(listed(dry, dir.path(), "users.idx"));
  EXPECT_FALSE(listed(dry, dir.path(), "users.tmp"));

  ASSERT_TRUE(dry.rename(dir / "plain", dir / "moved"));
  EXPECT_EQ(contentOf(dry, dir / "moved"), "never opened");
  EXPECT_FALSE(listed(dry, dir.path(), "plain"));

  struct Refused {
    std::string from, to;
    int error;
  };
  const Refused refused[] = {
      {dir / "users.tmp", dir / "users.idx", ENOENT},  // already renamed
      {dir / "none", dir / "users.idx", ENOENT},
      {dir / "users.idx", dir / "sub", EISDIR},
      {dir / "users.idx", dir / "nodir/users.idx", ENOENT},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    EXPECT_FALSE(dry.rename(r.from, r.to));
    EXPECT_EQ(dry.lastError(), r.error);
  }
  EXPECT_EQ(contentOf(dry, dir / "users.idx"), "new index");
  ASSERT_EQ(dry.renames().size(), 2u);
  EXPECT_EQ(dry.renames()[0].from, dir / "users.tmp");
  EXPECT_EQ(dry.renames()[0].to, dir / "users.idx");
  EXPECT_EQ(disk(dir), before);
}

// A removal happens in memory: the file is gone for the run and stays on
// the disk; what the file system would refuse is refused.
TEST(DryRunEnvTest, RemovalsHappenInMemory) {
  TempDir dir;
  writeText(dir / "Harrowix.UNT", "left over");
  ::mkdir((dir / "sub").c_str(), 0777);
  testkit::FaultEnv refusing;
  refusing.add(testkit::Fault{testkit::FaultOp::kMayCreate, "sub", 1, 0, EACCES});
  writeText(dir / "sub/kept", "x");
  const auto before = disk(dir);
  DryRunEnv dry(refusing);
  ASSERT_TRUE(makeInMemory(dry, dir / "users.tmp", "new"));

  ASSERT_TRUE(dry.remove(dir / "Harrowix.UNT"));
  ASSERT_TRUE(dry.remove(dir / "users.tmp"));
  for (const char* name : {"Harrowix.UNT", "users.tmp"}) {
    SCOPED_TRACE(name);
    FileStatus status;
    EXPECT_FALSE(dry.status(dir / name, &status));
    EXPECT_EQ(dry.open(dir / name, OpenMode::kRead), nullptr);
    EXPECT_EQ(dry.lastError(), ENOENT);
    EXPECT_FALSE(listed(dry, dir.path(), name));
  }
  // Made again, it is a new and empty file.
  ASSERT_NE(dry.open(dir / "Harrowix.UNT", OpenMode::kAppend), nullptr);
  EXPECT_EQ(contentOf(dry, dir / "Harrowix.UNT"), "");

  const std::pair<std::string, int> refused[] = {
      {dir / "users.tmp", ENOENT},  // already removed
      {dir / "none", ENOENT},
      {dir / "sub", EISDIR},
      {dir / "sub/kept", EACCES},  // a directory it may not change
  };
  for (const auto& [path, error] : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(dry.remove(path));
    EXPECT_EQ(dry.lastError(), error);
  }
  EXPECT_EQ(dry.removals(), (std::vector<std::string>{dir / "Harrowix.UNT", dir / "users.tmp"}));
  EXPECT_EQ(disk(dir), before);
  EXPECT_EQ(readText(dir / "sub/kept"), "x");
}

// An open that makes a file new fails, as on the disk, where a file is, on
// the disk or in memory, and where a link is, even one that leads nowhere;
// after a removal in memory it makes the file, in memory only.
TEST(DryRunEnvTest, ACreateNewOpenFailsWhereAFileOrALinkIs) {
  TempDir dir;
  writeText(dir / "old.tmp", "stale");
  ASSERT_EQ(::symlink("none.tmp", (dir / "link.tmp").c_str()), 0);
  const auto before = disk(dir);
  DryRunEnv dry(posixEnv());
  ASSERT_TRUE(makeInMemory(dry, dir / "made.tmp", "made"));
  for (const char* name : {"old.tmp", "link.tmp", "made.tmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dry.open(dir / name, OpenMode::kCreateNew), nullptr);
    EXPECT_EQ(dry.lastError(), EEXIST);
  }
  ASSERT_TRUE(dry.remove(dir / "old.tmp"));
  for (const char* name : {"old.tmp", "new.tmp"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<File> file = dry.open(dir / name, OpenMode::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write("fresh", 5));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(contentOf(dry, dir / name), "fresh");
  }
  EXPECT_EQ(disk(dir), before);
  EXPECT_FALSE(fileExists(dir / "none.tmp"));
}

// A change of mode or owner stays in memory, where later status queries see
// it; a path names a link as on the disk until the run puts a file there.
TEST(DryRunEnvTest, ModesOwnersAndLinksAreAsTheRunLeavesThem) {
  TempDir dir;
  writeText(dir / "real.dat", "x");
  ASSERT_EQ(::chmod((dir / "real.dat").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.dat", (dir / "link.dat").c_str()), 0);
  const auto before = disk(dir);
  DryRunEnv dry(posixEnv());
  FileStatus st;
  ASSERT_TRUE(dry.linkStatus(dir / "link.dat", &st));
  EXPECT_EQ(st.type, FileType::kSymbolicLink);
  ASSERT_TRUE(dry.status(dir / "link.dat", &st));
  EXPECT_EQ(st.type, FileType::kRegular);
  EXPECT_EQ(st.permissions, 0640u);

  std::unique_ptr<File> made = dry.open(dir / "made.tmp", OpenMode::kCreateNew);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->setOwner(1234, 4321));
  ASSERT_TRUE(made->setPermissions(0604));
  ASSERT_TRUE(made->close());
  ASSERT_TRUE(dry.rename(dir / "made.tmp", dir / "link.dat"));
  ASSERT_TRUE(dry.linkStatus(dir / "link.dat", &st));
  EXPECT_EQ(st.type, FileType::kRegular);
  EXPECT_EQ(st.permissions, 0604u);
  EXPECT_EQ(st.owner, 1234u);
  EXPECT_EQ(st.group, 4321u);
  EXPECT_FALSE(dry.linkStatus(dir / "made.tmp", &st));
  EXPECT_EQ(dry.lastError(), ENOENT);

  // A real file's mode changes in memory only; the rest of its status stays.
  std::unique_ptr<File> real = dry.open(dir / "real.dat", OpenMode::kReadWrite);
  ASSERT_NE(real, nullptr);
  ASSERT_TRUE(real->setPermissions(0600));
  ASSERT_TRUE(dry.status(dir / "real.dat", &st));
  EXPECT_EQ(st.permissions, 0600u);
  EXPECT_EQ(st.size, 1);
  EXPECT_EQ(st.modified.tv_sec * 1000000000 + st.modified.tv_nsec, modifiedNanos(dir / "real.dat"));
  EXPECT_EQ(disk(dir), before);
  struct stat onDisk {};
  ASSERT_EQ(::lstat((dir / "link.dat").c_str(), &onDisk), 0);
  EXPECT_TRUE(S_ISLNK(onDisk.st_mode));
  ASSERT_EQ(::stat((dir / "real.dat").c_str(), &onDisk), 0);
  EXPECT_EQ(onDisk.st_mode & 07777, 0640u);
}

TEST(DryRunEnvTest, ARenameToAnotherFileSystemIsRefused) {
  struct stat shm;
  if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) GTEST_SKIP() << "no /dev/shm";
  TempDir here;
  TempDir there("/dev/shm");
  FileStatus a, b;
  ASSERT_TRUE(posixEnv().status(here.path(), &a));
  ASSERT_TRUE(posixEnv().status(there.path(), &b));
  if (a.device == b.device) GTEST_SKIP() << "the temporary directory is on /dev/shm";

  // The real file system refuses it so.
  writeText(here / "probe", "x");
  ASSERT_FALSE(posixEnv().rename(here / "probe", there / "probe"));
  ASSERT_EQ(posixEnv().lastError(), EXDEV);

  DryRunEnv dry(posixEnv());
  ASSERT_TRUE(makeInMemory(dry, here / "users.tmp", "new"));
  writeText(there / "users.idx", "old");
  EXPECT_FALSE(dry.rename(here / "users.tmp", there / "users.idx"));
  EXPECT_EQ(dry.lastError(), EXDEV);
  EXPECT_FALSE(dry.rename(here / "probe", there / "users.idx"));
  EXPECT_EQ(dry.lastError(), EXDEV);
  EXPECT_EQ(contentOf(dry, there / "users.idx"), "old");
  EXPECT_TRUE(dry.renames().empty());
  // Within one file system the same rename goes through.
  EXPECT_TRUE(dry.rename(here / "users.tmp", here / "users.idx"));
}

// A new file needs a directory the process may create files in: asked of
// the real directory, without creating anything there; existing files are
// not asked about.
TEST(DryRunEnvTest, ANewFileNeedsADirectoryItMayBeCreatedIn) {
  TempDir dir;
  writeText(dir / "there", "x");
  testkit::FaultEnv refusing;
  refusing.add(testkit::Fault{testkit::FaultOp::kMayCreate, "sub", 1, 0, EACCES});
  ::mkdir((dir / "sub").c_str(), 0777);
  const auto before = disk(dir);
  DryRunEnv dry(refusing);

  EXPECT_EQ(dry.open(dir / "sub/users.tmp", OpenMode::kWriteTruncate), nullptr);
  EXPECT_EQ(dry.lastError(), EACCES);
  EXPECT_TRUE(refusing.triggered());
  EXPECT_EQ(refusing.count(testkit::FaultOp::kMayCreate, "sub"), 1);
  // Granted the second time, like a directory made writable meanwhile.
  EXPECT_NE(dry.open(dir / "sub/users.tmp", OpenMode::kWriteTruncate), nullptr);
  EXPECT_NE(dry.open(dir / "there", OpenMode::kWriteTruncate), nullptr);
  EXPECT_EQ(refusing.count(testkit::FaultOp::kMayCreate, "sub"), 2);
  EXPECT_EQ(refusing.count(testkit::FaultOp::kMayCreate, dir.path()), 0)
      << "an existing file is not asked about";
  EXPECT_EQ(disk(dir), before);
}

}  // namespace
}  // namespace harrowix
