// The link rule on real files (tests run as root, so links and files can be
// given to any owner): each link on a path, directory links included, is
// followed only when its owner is root or the owner of what it leads to, and
// never when it leads nowhere.
#include "bbsfiles/link_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ScopedChdir;
using testkit::TempDir;
using testkit::writeText;

constexpr uid_t kAccount = 4242;

void own(const std::string& path, uid_t owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

void linkAs(const std::string& to, const std::string& at, uid_t owner) {
  ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
  own(at, owner);
}

struct LinkCase {
  const char* name;
  std::function<void()> arrange;  // in the current directory, which holds root.txt
  std::string path;               // the file to be written
  std::optional<RefusedLink> refused;
};

TEST(LinkRuleTest, ALinkIsFollowedOnlyWhenItsOwnerIsRootOrTheOwnerOfItsEnd) {
  const auto noLinks = [] { writeText("plain.dat", "x"); };
  const LinkCase cases[] = {
      {"no link", noLinks, "plain.dat", std::nullopt},
      {"a missing file in a real directory", [] { ASSERT_EQ(::mkdir("d", 0755), 0); }, "d/new.dat",
       std::nullopt},
      {"the account's link to the account's file",
       [] {
         writeText("mine.dat", "x");
         own("mine.dat", kAccount);
         linkAs("mine.dat", "users.dat", kAccount);
       },
       "users.dat", std::nullopt},
      {"root's link to the account's file",
       [] {
         writeText("mine.dat", "x");
         own("mine.dat", kAccount);
         linkAs("mine.dat", "users.dat", 0);
       },
       "users.dat", std::nullopt},
      {"the account's link to root's file", [] { linkAs("root.txt", "users.dat", kAccount); },
       "users.dat", RefusedLink{"users.dat", StopOp::kLinkOfOtherOwner}},
      {"a link that leads nowhere, even root's", [] { linkAs("gone.txt", "SYSOP.LOG", 0); },
       "SYSOP.LOG", RefusedLink{"SYSOP.LOG", StopOp::kLinkToNothing}},
      {"a directory link of the account's to root's directory",
       [] {
         ASSERT_EQ(::mkdir("rootdir", 0755), 0);
         linkAs("rootdir", "DATA", kAccount);
       },
       "DATA/users.dat", RefusedLink{"DATA", StopOp::kLinkOfOtherOwner}},
      {"a chain of the account's links that ends at root's file",
       [] {
         linkAs("root.txt", "step", kAccount);
         linkAs("step", "Harrowix.DAT", kAccount);
       },
       "Harrowix.DAT", RefusedLink{"Harrowix.DAT", StopOp::kLinkOfOtherOwner}},
      {"a link in the account's directory behind an allowed directory link",
       [] {
         ASSERT_EQ(::mkdir("acct", 0755), 0);
         own("acct", kAccount);
         linkAs("acct", "DATA", kAccount);
         linkAs("../root.txt", "acct/users.idx", kAccount);
       },
       "DATA/users.idx", RefusedLink{"DATA/users.idx", StopOp::kLinkOfOtherOwner}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ScopedChdir in(dir.path());
    writeText("root.txt", "root's");
    c.arrange();
    const std::optional<RefusedLink> refused = refusedLink(posixEnv(), c.path);
    ASSERT_EQ(refused.has_value(), c.refused.has_value());
    if (!refused) continue;
    EXPECT_EQ(refused->link, c.refused->link);
    EXPECT_EQ(refused->why, c.refused->why);
  }
}

// The stop names the link and why, with the file's own open message.
TEST(LinkRuleTest, ARefusedLinkStopsAsTheFileWithTheLinksLine) {
  TempDir dir;
  const ScopedChdir in(dir.path());
  writeText("root.txt", "root's");
  linkAs("root.txt", "EMAIL.HDR", kAccount);
  BoardPaths paths;
  paths.mailHeaderFile = "email.hdr";  // found whatever the case of its name
  try {
    refuseUnsafeBoardLinks(posixEnv(), paths);
    FAIL() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kMail, StopOp::kLinkOfOtherOwner}));
    EXPECT_EQ(stop.path(), "EMAIL.HDR");
    EXPECT_STREQ(stop.what(), "\a\nCould not open Email.hdr!\a");
  }
}

}  // namespace
}  // namespace harrowix
