/*
 * Checks how a path built by the program is matched to names on disk in another case, and how a
 * board's directory text becomes a path prefix. The tests lay out entries in a temporary
 * directory, mostly after making it the current one, and compare the returned path as text.
 * Whether that path exists matters only to which spelling or suffix is chosen, so some expected
 * results name nothing on disk.
 */
#include "bbsfiles/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::writeText;

// Makes the directories and files named, relative to the current directory;
// a name ending in "/" is a directory.
void make(const std::vector<std::string>& names) {
  // mkdir makes one level only, so a directory has to be listed before what lies in it. A failed
  // ASSERT leaves this helper, not the calling test.
  for (const std::string& name : names) {
    if (!name.empty() && name.back() == '/')
      ASSERT_EQ(::mkdir(name.c_str(), 0777), 0) << name;
    else
      writeText(name, name);
  }
}

// Shared by two tests: `asBuilt` is a path for resolvePath in one and a raw directory text for
// directoryPrefix in the other.
struct PathCase {
  const char* what;
  std::vector<std::string> onDisk;
  std::string asBuilt;
  std::string expected;
};

// Components are settled from left to right, an exact name before one in other case. In "exact
// directory wins" data/ is taken although only DATA/ holds the file, so the result names a file
// that does not exist.
TEST(ResolvePathTest, FindsEachComponentWithoutRegardToCase) {
  const PathCase cases[] = {
      {"exact name", {"data/", "data/users.dat"}, "data/users.dat", "data/users.dat"},
      {"board copied from DOS", {"DATA/", "DATA/USERS.DAT"}, "data/users.dat", "DATA/USERS.DAT"},
      {"only the directory differs",
       {"Data/", "Data/users.dat"},
       "data/users.dat",
       "Data/users.dat"},
      {"only the file differs", {"data/", "data/Users.Dat"}, "data/users.dat", "data/Users.Dat"},
      {"exact file wins",
       {"data/", "data/USERS.DAT", "data/users.dat"},
       "data/users.dat",
       "data/users.dat"},
      {"exact directory wins",
       {"DATA/", "data/", "DATA/users.dat"},
       "data/users.dat",
       "data/users.dat"},
      {"mixed-case name as built", {"harrowix.dat"}, "Harrowix.DAT", "harrowix.dat"},
      {"missing file keeps its name", {"DATA/"}, "data/new.log", "DATA/new.log"},
      {"missing directory kept as written", {"other/"}, "Logs/SYSOP.LOG", "Logs/SYSOP.LOG"},
      {"trailing separator kept", {"DATA/"}, "data/", "DATA/"},
      {"dot components kept", {"VELLOMAR.DAT"}, "./Vellomar.dat", "./VELLOMAR.DAT"},
      {"no path", {}, "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Locals are destroyed in reverse order, so the directory change ends before the temporary
    // directory's object does.
    TempDir dir;
    ScopedChdir in(dir.path());
    make(c.onDisk);
    EXPECT_EQ(resolvePath(posixEnv(), c.asBuilt), c.expected);
  }
}

TEST(ResolvePathTest, AbsolutePaths) {
  TempDir dir;
  ::mkdir((dir / "BBS").c_str(), 0777);
  writeText(dir / "BBS/EMAIL.HDR", "");
  EXPECT_EQ(resolvePath(posixEnv(), dir / "bbs/email.hdr"), dir / "BBS/EMAIL.HDR");
  EXPECT_EQ(resolvePath(posixEnv(), dir / "BBS/EMAIL.HDR"), dir / "BBS/EMAIL.HDR");
  // The directory takes its spelling from the disk, while the missing last component keeps the one
  // asked for.
  EXPECT_EQ(resolvePath(posixEnv(), dir / "bbs/missing"), dir / "BBS/missing");
}

TEST(DirectoryPrefixTest, TextsWithoutDriveOnlyTurnBackslashesIntoSeparators) {
  TempDir dir;
  ScopedChdir in(dir.path());
  // On disk the name is lower case, yet "DATA\\" must give "DATA/": without a drive letter nothing
  // is looked up here.
  make({"data/"});
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"data/", "data/"},
      {"DATA\\", "DATA/"},  // found later, when each file is opened
      {"DATA", "DATA"},     // no separator added
      {"BBS\\DATA\\", "BBS/DATA/"},
      {"/srv/bbs\\data\\", "/srv/bbs/data/"},
      {"1:\\DATA\\", "1:/DATA/"},  // not a drive letter
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(directoryPrefix(posixEnv(), text), expected);
  }
}

TEST(DirectoryPrefixTest, DrivePathsAreFoundWholeOrByTheirLastComponents) {
  const PathCase cases[] = {
      {"found whole", {"BBS/", "BBS/DATA/"}, "C:\\BBS\\DATA\\", "BBS/DATA/"},
      {"found whole in other case", {"bbs/", "bbs/data/"}, "C:\\BBS\\DATA\\", "bbs/data/"},
      {"whole wins over a suffix", {"BBS/", "BBS/DATA/", "DATA/"}, "C:\\BBS\\DATA\\", "BBS/DATA/"},
      {"found by a suffix", {"DATA/"}, "C:\\BBS\\DATA\\", "DATA/"},
      {"found by a suffix in other case", {"data/"}, "c:\\bbs\\DATA\\", "data/"},
      {"found by a longer suffix", {"BBS/", "BBS/DATA/"}, "D:\\HOME\\BBS\\DATA\\", "BBS/DATA/"},
      {"an existing first component is not enough", {"BBS/"}, "C:\\BBS\\MAIL\\", "C:/BBS/MAIL/"},
      {"a file is no directory", {"DATA"}, "C:\\BBS\\DATA\\", "C:/BBS/DATA/"},
      {"not found at all", {}, "C:\\BBS\\DATA\\", "C:/BBS/DATA/"},
      {"without trailing separator", {"BBS/", "BBS/DATA/"}, "C:\\BBS\\DATA", "BBS/DATA"},
      {"suffix without trailing separator", {"DATA/"}, "C:\\BBS\\DATA", "DATA"},
      {"drive root", {"DATA/"}, "C:\\", ""},
      {"lower-case drive root", {}, "c:\\", ""},
      {"forward slashes", {"DATA/"}, "C:/BBS/DATA/", "DATA/"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedChdir in(dir.path());
    make(c.onDisk);
    EXPECT_EQ(directoryPrefix(posixEnv(), c.asBuilt), c.expected);
  }
}

}  // namespace
}  // namespace harrowix
