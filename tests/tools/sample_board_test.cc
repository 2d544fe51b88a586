// The built sample_board: the options it knows size the board; --help prints
// its usage; any other option stops it with the usage, writing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// Runs the tool inside `dir`, so the relative name "board" lands in the temporary directory.
ProcessResult runSampleBoard(const std::vector<std::string>& args, const std::string& dir) {
  return runProcess(SAMPLE_BOARD_BINARY, args, dir);
}

size_t sizeOf(const std::string& path) {
  return readBytes(path).size();
}

// The numbers differ, so two options mixed up would change a size. Three users make 3 + 2 = 5
// records in users.dat; the stale user counts among them, or there would be 6.
TEST(SampleBoardTest, TheOptionsItKnowsSizeTheBoard) {
  TempDir dir;
  const ProcessResult r = runSampleBoard(
      {"board", "--users", "3", "--mail", "4", "--short", "5", "--stale", "1"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"board"});
  // Records 0 and 1 come before the users.
  EXPECT_EQ(sizeOf(dir / "board/DATA/users.dat"), 5 * user::kRecordSize);
  EXPECT_EQ(sizeOf(dir / "board/DATA/users.idx"), 3 * userindex::kRecordSize);
  EXPECT_EQ(sizeOf(dir / "board/MAIL/email.hdr"), 4 * mail::kRecordSize);
  EXPECT_EQ(sizeOf(dir / "board/DATA/shortmsg.dat"), 5 * shortmsg::kRecordSize);
}

TEST(SampleBoardTest, HelpPrintsTheUsageOnStandardOutput) {
  TempDir dir;
  const ProcessResult r = runSampleBoard({"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // rfind from position 0 can match only at the start, so this checks how the output begins.
  EXPECT_EQ(r.out.rfind("usage: sample_board DIR [--users N --mail N --short N --stale N]\n", 0),
            0u)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST(SampleBoardTest, AnUnknownOptionStopsWithTheUsageOnStandardError) {
  TempDir dir;
  // The tool's own help is the expected text for the cases below; an empty one would make that
  // comparison meaningless, hence the check.
  const std::string usage = runSampleBoard({"--help"}, dir.path()).out;
  ASSERT_NE(usage, "");
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  // A shortening such as "--user" and a lone "-" must be refused too, even after valid arguments.
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-h", "board"}, "-h"},
      {{"board", "--user", "5"}, "--user"},
      {{"board", "--users", "5", "-"}, "-"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runSampleBoard(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.out, "") << c.option;
    EXPECT_EQ(r.err, "sample_board: unknown option " + c.option + "\n" + usage);
    // The cases share one directory, so anything an earlier one left would show here as well.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{}) << c.option;
  }
}

}  // namespace
}  // namespace harrowix::testkit
