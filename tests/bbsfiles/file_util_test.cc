#include "bbsfiles/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "base/stop_catalogue.h"
#include "support/doubles.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::boardOwnership;
using testkit::Bytes;
using testkit::caughtStop;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::newFileOwnership;
using testkit::Ownership;
using testkit::ownershipOf;
using testkit::readBytes;
using testkit::ScopedUmask;
using testkit::setOwnership;
using testkit::TempDir;
using testkit::writeBytes;

// The catalogue's message for writing users.tmp and users.idx.
constexpr char kFailed[] = "\a\nError rebuilding user index!\a";
constexpr ReplaceStops kStops = {StopFile::kIndexTemp, StopFile::kIndex, FailedTemporary::kLeft};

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

// A replacement whose stops say so removes its temporary when it stops, or
// when it is given up before its commit; the file keeps its old contents.
TEST(FileUtilTest, AReplacementThatFailsRemovesItsTemporaryWhenAsked) {
  constexpr ReplaceStops kRemoving = {StopFile::kIndexTemp, StopFile::kIndex,
                                      FailedTemporary::kRemoved};
  const Fault faults[] = {
      {FaultOp::kWrite, "new.tmp", 1, 2, ENOSPC},
      {FaultOp::kSync, "new.tmp"},
      {FaultOp::kClose, "new.tmp"},
      {FaultOp::kRename, "new.tmp"},
  };
  for (const ReplaceStops& stops : {kStops, kRemoving}) {
    const bool removed = stops.temporary == FailedTemporary::kRemoved;
    for (const Fault& fault : faults) {
      SCOPED_TRACE(testing::Message()
                   << "op " << static_cast<int>(fault.op) << ", removed " << removed);
      TempDir dir;
      writeBytes(dir / "file.bin", {1, 2, 3});
      FaultEnv env;
      env.add(fault);
      const FatalStop stop = caughtStop([&] {
        replaceFile(env, dir / "file.bin", dir / "new.tmp", {9, 9}, stops);
      });
      EXPECT_STREQ(stop.what(), kFailed);
      EXPECT_EQ(fileExists(dir / "new.tmp"), !removed);
      EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{1, 2, 3}));
    }
    SCOPED_TRACE("given up");
    TempDir dir;
    { FileReplacement replacement(posixEnv(), dir / "new.tmp", dir / "file.bin", stops); }
    EXPECT_EQ(fileExists(dir / "new.tmp"), !removed);
  }
}

// The temporary is made new and never through a link: a stale file there is
// replaced; a link (relative, absolute, leading nowhere), a directory or a
// FIFO is refused and left as it was, and so are the file and the link's
// target.
TEST(FileUtilTest, TheTemporaryIsMadeNewAndNeverThroughALink) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    StopOp op;  // kNone: the replacement goes through
    const char* line;
  };
  const auto link = [](std::string to) {
    return [to](const TempDir& d) {
      const std::string target = to.empty() || to[0] != '/' ? to : d / to.substr(1);
      ASSERT_EQ(::symlink(target.c_str(), (d / "new.tmp").c_str()), 0);
    };
  };
  const Case cases[] = {
      {"stale file", [](const TempDir& d) { writeBytes(d / "new.tmp", Bytes(40, 7)); },
       StopOp::kNone, ""},
      {"relative link", link("other.bin"), StopOp::kIsLink, "new.tmp is a symbolic link"},
      {"absolute link", link("/other.bin"), StopOp::kIsLink, "new.tmp is a symbolic link"},
      {"link to nothing", link("none.bin"), StopOp::kIsLink, "new.tmp is a symbolic link"},
      {"link to the file", link("file.bin"), StopOp::kIsLink, "new.tmp is a symbolic link"},
      {"directory", [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "new.tmp").c_str(), 0700), 0); },
       StopOp::kOpen, "cannot open new.tmp: Is a directory"},
      {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "new.tmp").c_str(), 0600), 0); },
       StopOp::kIsFifo, "new.tmp is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "file.bin", {1, 2, 3});
    writeBytes(dir / "other.bin", {4, 5});
    c.arrange(dir);
    struct stat before {};
    ASSERT_EQ(::lstat((dir / "new.tmp").c_str(), &before), 0);
    FaultEnv env;
    const auto replace = [&] {
      replaceFile(env, dir / "file.bin", dir / "new.tmp", {9, 9, 9, 9}, kStops);
    };
    if (c.op == StopOp::kNone) {
      replace();
      EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{9, 9, 9, 9}));
      EXPECT_FALSE(fileExists(dir / "new.tmp"));
      continue;
    }
    const FatalStop stop = caughtStop(replace);
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kIndexTemp, c.op}));
    EXPECT_STREQ(stop.what(), kFailed);
    EXPECT_EQ(stopLine(stop.kind(), "new.tmp", stop.error()).rfind(c.line, 0), 0u)
        << stopLine(stop.kind(), "new.tmp", stop.error());
    EXPECT_EQ(readBytes(dir / "file.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(readBytes(dir / "other.bin"), (Bytes{4, 5}));
    EXPECT_FALSE(fileExists(dir / "none.bin"));
    struct stat after {};
    ASSERT_EQ(::lstat((dir / "new.tmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// The new file takes the mode, owner and group of the file it replaces (the
// one its link leads to) whatever the umask, and one that replaces no file
// the umask's mode; what cannot be given is said in one line and the
// replacement goes on. The same through replaceFile and FileReplacement.
TEST(FileUtilTest, TheNewFileKeepsTheOldOnesModeAndOwner) {
  struct Case {
    const char* name;
    bool link;         // file.bin is a link to real.bin
    bool exists;       // there is a file to replace
    Fault fault;       // an operation refused
    bool ownerKept;    // the new file has the old owner (else the one it was made with)
    bool modeKept;     // the new file has the old mode (else the umask's)
    const char* line;  // what is said, after the path; "" for nothing
  };
  const Fault none{FaultOp::kOpen, "other"};
  const Case cases[] = {
      {"a file", false, true, none, true, true, ""},
      {"a link", true, true, none, true, true, ""},
      {"no file before", false, false, none, false, false, ""},
      {"owner refused",
       false,
       true,
       {FaultOp::kSetOwner, "new.tmp", 1, 0, EPERM},
       false,
       true,
       ": cannot keep owner {old} (Operation not permitted); the new file is owned by {new}"},
      {"mode refused",
       false,
       true,
       {FaultOp::kSetPermissions, "new.tmp", 1, 0, EIO},
       true,
       false,
       ": cannot keep mode 0644 (Input/output error); the new file has mode 0600"},
      {"status refused",
       false,
       true,
       {FaultOp::kStatus, "file.bin", 1, 0, EACCES},
       false,
       false,
       ": cannot keep its mode and owner (Permission denied)"},
  };
  const Ownership old = boardOwnership(0644);
  const auto idsOf = [](const Ownership& o) {
    return std::to_string(o.owner) + ":" + std::to_string(o.group);
  };
  for (const Case& c : cases) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (whole ? ", replaceFile" : ", FileReplacement"));
      TempDir dir;
      const std::string replaced = dir / (c.link ? "real.bin" : "file.bin");
      if (c.exists) {
        writeBytes(replaced, {1, 2, 3});
        setOwnership(replaced, old);
      }
      if (c.link) {
        ASSERT_EQ(::symlink("real.bin", (dir / "file.bin").c_str()), 0);
      }
      const ScopedUmask mask(077);
      const Ownership made = newFileOwnership(dir.path());
      FaultEnv env;
      env.add(c.fault);
      StringOutput errors;
      Diagnostics notices(errors, "harrowix");
      if (whole) {
        replaceFile(env, dir / "file.bin", dir / "new.tmp", {9, 9}, kStops, &notices);
      } else {
        FileReplacement out(env, dir / "new.tmp", dir / "file.bin", kStops, &notices);
        out.write(Bytes{9, 9}.data(), 2);
        out.commit();
      }
      EXPECT_EQ(readBytes(replaced), (Bytes{9, 9}));
      const Ownership expected{c.modeKept ? old.permissions : mode_t{0600},
                               c.ownerKept ? old.owner : made.owner,
                               c.ownerKept ? old.group : made.group};
      const Ownership now = ownershipOf(replaced);
      EXPECT_TRUE(now == expected) << describe(now) << " instead of " << describe(expected);
      std::string line = c.line;
      for (const auto& [field, value] :
           {std::pair<std::string, std::string>{"{old}", idsOf(old)}, {"{new}", idsOf(made)}}) {
        const size_t at = line.find(field);
        if (at != std::string::npos) line.replace(at, field.size(), value);
      }
      EXPECT_EQ(errors.text(), line.empty() ? "" : "harrowix: " + (dir / "file.bin") + line + "\n");
    }
  }
}

// A file whose status gives more than the caller reads is not read at all.
TEST(FileUtilTest, AFileLargerThanTheMostAskedIsNotRead) {
  TempDir dir;
  writeBytes(dir / "file.bin", {1, 2, 3, 4});
  FaultEnv env;
  const WholeFile tooLarge = readWholeFile(env, dir / "file.bin", 3);
  EXPECT_EQ(tooLarge.failed, ReadStep::kTooLarge);
  EXPECT_TRUE(tooLarge.bytes.empty());
  EXPECT_EQ(env.count(FaultOp::kRead, "file.bin"), 0);
  const WholeFile whole = readWholeFile(env, dir / "file.bin", 4);
  EXPECT_EQ(whole.failed, ReadStep::kNone);
  EXPECT_EQ(whole.bytes, (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace harrowix
