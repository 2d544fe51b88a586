// The command line of the built harrowix, case by case: standard output,
// standard error and the exit status of each, and for the dry run and every
// refusal a board whose every byte and modification time stay as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "weeding/usage.h"

namespace harrowix::testkit {
namespace {

// ALPHA (2) is weeded at 18 days and at 180, BETA (3) called 10 days ago.
BoardBuilder tableBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
  board.addUser(makeUser("BETA", storedDaysBefore(today, 10)));
  board.addMail({2, 3}).addShortMessage({2, "for alpha"}).indexAllUsers();
  board.lastRun(std::string());
  return board;
}

constexpr char kWeedsAlpha[] = "ALPHA #2... WAXED!\n\r\n\r1 user(s) WEEDED!\n\r";
constexpr char kDryRun[] = "harrowix: dry run: nothing is changed\n";
constexpr char kReadAsDryRun[] = "harrowix: -n read as --dry-run\n";

std::string ignoredLine(const std::string& option) {
  return "harrowix: option " + option +
         " ignored (not an option of harrowix; --dry-run previews a run)\n";
}

struct TableCase {
  std::vector<std::string> args;
  // Standard output after the banner; the run's threshold, or 0 when the
  // line "Weeding Users after ..." is not shown.
  int threshold;
  std::vector<std::string> echoes;  // the option echoes, without the log's
  std::string shown;                // what follows the start-up
  std::string errors;
  int status;
  bool boardChanges;
};

// What the program writes before anything of the board is read, in each case.
std::string expectedOutput(const TableCase& c, const DateText& today) {
  if (c.threshold == 0) return bannerText() + c.shown;
  std::vector<std::string> echoes = c.echoes;
  echoes.push_back(kDefaultLogEcho);
  return startupText(c.threshold, today, echoes) + c.shown;
}

TEST(CommandLineTableTest, EachCommandLineThroughTheBuiltProgram) {
  const std::string usage = kDaysErrorText + kUsageText;
  const std::string weeding180 = "Weeding Users after 180 days of inactivity from ";
  const TableCase cases[] = {
      // Days that do not fit in 16 bits are the usage error, before anything
      // is opened.
      {{"65537"}, 0, {}, usage, "harrowix: 65537 days is more than 32767\n", 1, false},
      {{"65537", "/Y"}, 0, {}, usage, "harrowix: 65537 days is more than 32767\n", 1, false},
      {{"32768"}, 0, {}, usage, "harrowix: 32768 days is more than 32767\n", 1, false},
      {{"180", "/D99999"},
       180,
       {},
       "",
       "harrowix: 99999 days is more than 32767 (/D99999)\n",
       1,
       false},
      // Text after the digits counts as ever, and is said; a sign and white
      // space before them are taken.
      {{"18O"}, 18, {}, kWeedsAlpha, "harrowix: \"18O\" read as 18 days\n", 0, true},
      {{"+180"}, 180, {}, kWeedsAlpha, "", 0, true},
      {{" 180"}, 180, {}, kWeedsAlpha, "", 0, true},
      // The program's own options.
      {{"--version"}, 0, {}, "", "", 0, false},
      {{"--help"}, 0, {}, "", "", 0, false},
      {{"-h"}, 0, {}, "", "", 0, false},
      {{"/?"}, 0, {}, "", "", 0, false},
      {{"180", "--help"}, 0, {}, "", "", 0, false},
      {{"--ask"}, 0, {}, "", "harrowix: unknown option --ask\n", 1, false},
      {{"180", "/Y", "--ask"}, 0, {}, "", "harrowix: unknown option --ask\n", 1, false},
      {{"180", "--dry-run", "--force"}, 0, {}, "", "harrowix: unknown option --force\n", 1, false},
      // Unknown letters are still ignored, each said; /N and /H among them.
      {{"180", "-q"}, 180, {}, kWeedsAlpha, ignoredLine("-q"), 0, true},
      {{"180", "/N"}, 180, {}, kWeedsAlpha, ignoredLine("/N"), 0, true},
      {{"180", "/H"}, 180, {}, kWeedsAlpha, ignoredLine("/H"), 0, true},
      {{"1,000", "/Y"},
       1,
       {"Overriding Date Protection\n\r"},
       "ALPHA #2... WAXED!\n\rBETA #3... WAXED!\n\r\n\r2 user(s) WEEDED!\n\r",
       "harrowix: \"1,000\" read as 1 days\n",
       0,
       true},
      {{"180", "/D5x"},
       180,
       {"Setting Internal Date Checking to 5 Day(s)\n\r"},
       kWeedsAlpha,
       "harrowix: \"/D5x\" read as /D5\n",
       0,
       true},
      // -n and -h anywhere are --dry-run and --help, each reading said.
      {{"180", "-n"}, 180, {}, kWeedsAlpha, kReadAsDryRun + std::string(kDryRun), 0, false},
      {{"180", "-h"}, 0, {}, "", "harrowix: -h read as --help\n", 0, false},
      // The dry run in every place: the run's output and status, no change.
      {{"--dry-run", "180"}, 180, {}, kWeedsAlpha, kDryRun, 0, false},
      {{"180", "--dry-run", "/Y"},
       180,
       {"Overriding Date Protection\n\r"},
       kWeedsAlpha,
       kDryRun,
       0,
       false},
      {{"180", "/Y", "--dry-run"},
       180,
       {"Overriding Date Protection\n\r"},
       kWeedsAlpha,
       kDryRun,
       0,
       false},
      {{"180", "-n", "--dry-run"},
       180,
       {},
       kWeedsAlpha,
       kReadAsDryRun + std::string(kDryRun),
       0,
       false},
      {{"--dry-run", "65537"},
       0,
       {},
       usage,
       kDryRun + std::string("harrowix: 65537 days is more than 32767\n"),
       1,
       false},
      {{"--dry-run"},
       0,
       {},
       usage,
       kDryRun + std::string("harrowix: <days> is missing; harrowix --help shows the usage\n"),
       1,
       false},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::unique_ptr<TempDir> dir;
    TreeState before;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      tableBoard(today).write(dir->path());
      ageTree(dir->path());
      before = treeStateOf(dir->path());
      return runHarrowixProcess(c.args, dir->path());
    });
    const DateText today = dateTextOf(run.today);
    const ProcessResult& r = run.result;
    EXPECT_EQ(r.status, c.status);
    // An unknown long option: its line, then the usage with the program's own
    // options, all on standard error.
    const bool unknown = c.errors.find("unknown option") != std::string::npos;
    EXPECT_EQ(r.err, unknown ? c.errors + "\n" + usageText() + kLongOptionsHelp : c.errors);

    const std::string& arg0 = c.args[0];
    const bool help = arg0 == "--help" || arg0 == "-h" || arg0 == "/?" ||
                      (c.args.size() > 1 && (c.args[1] == "--help" || c.args[1] == "-h"));
    if (arg0 == "--version") {
      EXPECT_EQ(r.out, "harrowix 2.00\nMIT License, copyright 2026 the Harrowix developers\n");
    } else if (help) {
      // The usage text byte for byte, then the long options.
      EXPECT_EQ(r.out.rfind(kUsageText, 0), 0u) << r.out;
      for (const char* option : {"--dry-run", "--help", "--version", "32767"})
        EXPECT_NE(r.out.find(option, kUsageText.size()), std::string::npos) << option;
    } else if (unknown) {
      EXPECT_EQ(r.out, "");
    } else if (c.args.size() == 2 && c.args[1] == "/D99999") {
      EXPECT_EQ(r.out, bannerText() + weeding180 + today + "\n\r\n\rError in '/D' Option!\n\r" +
                           kUsageText);
    } else {
      EXPECT_EQ(r.out, expectedOutput(c, today));
    }

    expectTreeChangedOnlyIf(c.boardChanges, before, treeStateOf(dir->path()));
  }
}

}  // namespace
}  // namespace harrowix::testkit
