/*
 * Runs removeLeftTemporaries on real files in a scratch directory and checks what is left on disk
 * and what is said. The first test puts all three temporaries beside a last-run file and expects
 * only the temporaries to go, without a word. The second goes through a table in which
 * data/Harrowix.NEW is a different kind of entry in each row, with a FaultEnv that counts the
 * removals and can make one fail. Both build their files first, then make the call from inside the
 * scratch directory.
 */
#include "bbsfiles/left_temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/doubles.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::readText;
using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::writeText;

// These paths are relative, so they name the test's files only while the scratch directory is the
// current one.
BoardPaths boardPaths() {
  BoardPaths paths;
  paths.lastRunFile = "data/Harrowix.DAT";
  paths.undoJournal = "data/Harrowix.UND";
  return paths;
}

// Whether anything stands at `path`, a link there not followed.
bool standsThere(const std::string& path) {
  struct stat st;
  // A link that leads nowhere still counts as standing, since lstat looks at the link itself. Any
  // failure of lstat reads as nothing there.
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(LeftTemporariesTest, EachOfTheThreeTemporariesThatIsAFileIsRemoved) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
  for (const char* temp : {"data/Harrowix.NEW", "users.tmp", "data/Harrowix.UNT"})
    writeText(dir / temp, "left by a run");
  writeText(dir / "data/Harrowix.DAT", "15000");
  StringOutput errors;
  Diagnostics notices(errors, "harrowix");
  {
    ScopedChdir inBoard(dir.path());
    removeLeftTemporaries(posixEnv(), boardPaths(), notices);
  }
  for (const char* temp : {"data/Harrowix.NEW", "users.tmp", "data/Harrowix.UNT"})
    EXPECT_FALSE(standsThere(dir / temp)) << temp;
  EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15000");
  EXPECT_EQ(errors.text(), "");
}

// Only a regular file is a run's temporary; anything else there stays as it
// is, and a link is never followed to what it leads to.
TEST(LeftTemporariesTest, OnlyARegularFileIsRemovedAndAFailedRemovalIsSaid) {
  const struct {
    const char* label;
    std::function<void(const TempDir&)> arrange;
    bool removeFails;
    bool removed;
    // The whole expected error text; empty means the entry is removed or left in silence.
    std::string line;
  } cases[] = {
      {"a regular file", [](const TempDir& d) { writeText(d / "data/Harrowix.NEW", "5"); }, false,
       true, ""},
      {"a symbolic link to a regular file",
       [](const TempDir& d) {
         writeText(d / "kept", "the sysop's");
         // The target is resolved from the link's own directory, data, so ../kept is the file
         // written just above.
         ASSERT_EQ(::symlink("../kept", (d / "data/Harrowix.NEW").c_str()), 0);
       },
       false, false, ""},
      {"a symbolic link that leads nowhere",
       [](const TempDir& d) {
         ASSERT_EQ(::symlink("nowhere", (d / "data/Harrowix.NEW").c_str()), 0);
       },
       false, false, ""},
      {"a directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "data/Harrowix.NEW").c_str(), 0755), 0); },
       false, false, ""},
      {"a FIFO",
       [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "data/Harrowix.NEW").c_str(), 0644), 0); },
       false, false, ""},
      {"a regular file whose removal fails",
       [](const TempDir& d) { writeText(d / "data/Harrowix.NEW", "5"); }, true, false,
       "harrowix: data/Harrowix.NEW: cannot remove this temporary a run left behind (Permission "
       "denied)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
    c.arrange(dir);
    FaultEnv env;
    // EACCES is what gives the expected line its "Permission denied".
    if (c.removeFails) env.add({FaultOp::kRemove, "Harrowix.NEW", 1, 0, EACCES});
    StringOutput errors;
    Diagnostics notices(errors, "harrowix");
    {
      ScopedChdir inBoard(dir.path());
      removeLeftTemporaries(env, boardPaths(), notices);
    }
    EXPECT_EQ(standsThere(dir / "data/Harrowix.NEW"), !c.removed);
    // A failed removal counts as well: in the last row the count is 1 though the file still
    // stands.
    EXPECT_EQ(env.count(FaultOp::kRemove, "Harrowix.NEW"), c.removed || c.removeFails ? 1 : 0)
        << "nothing but a regular file is asked to be removed";
    // Only the row with a link to a regular file makes this one; its text shows the link was not
    // followed.
    if (standsThere(dir / "kept")) {
      EXPECT_EQ(readText(dir / "kept"), "the sysop's");
    }
    EXPECT_EQ(errors.text(), c.line);
  }
}

}  // namespace
}  // namespace harrowix
