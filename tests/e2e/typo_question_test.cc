// A command line a typo may be behind, typed at a terminal: the run asks
// before anything of the board is opened, and only y goes on. Standard
// output elsewhere than the terminal keeps the run's rule with its notes.
#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// ALPHA (2) is weeded at 18 days and at 180, BETA (3) called 10 days ago.
BoardBuilder typoBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
  board.addUser(makeUser("BETA", storedDaysBefore(today, 10)));
  board.addMail({2, 3}).indexAllUsers();
  board.lastRun(std::string());
  return board;
}

struct TypoCase {
  std::vector<std::string> args;
  bool outputToFile;     // standard output goes to a file, not the terminal
  std::string question;  // as the terminal shows it up to the answer; empty: none
  std::string key;
  int status;
  bool boardChanges;
};

TEST(TypoQuestionTest, ATypoAtTheTerminalIsAskedAboutFirst) {
  const std::string goOn = ". Go on? [y/N] ";
  const std::string q = "harrowix: -q is not an option of harrowix";
  const TypoCase cases[] = {
      {{"180", "-q"}, false, q + goOn, "y", 0, true},
      {{"180", "-q"}, false, q + goOn, "Y", 0, true},
      {{"180", "-q"}, false, q + goOn, "n", 1, false},
      {{"180", "-q"}, false, q + goOn, "\r", 1, false},
      {{"180", "-q"}, false, q + goOn, "x", 1, false},
      {{"1,000", "/Y"}, false, "harrowix: \"1,000\" is read as 1 day" + goOn, "n", 1, false},
      {{"18O", "/Y"}, false, "harrowix: \"18O\" is read as 18 days" + goOn, "y", 0, true},
      {{"180", "/D5x"}, false, "harrowix: \"/D5x\" is read as /D5" + goOn, "n", 1, false},
      {{"18O", "-q", "/N"},
       false,
       "harrowix: \"18O\" is read as 18 days, and -q is not an option of harrowix, and /N is not "
       "an option of harrowix" +
           goOn,
       "n",
       1,
       false},
      // Nothing to ask about.
      {{"180", "/Y"}, false, "", "", 0, true},
      // -n is read as --dry-run, said, and not asked about.
      {{"180", "-n"}, false, "", "", 0, false},
      // Standard output in a file: the run's rule, no question.
      {{"180", "-q"}, true, "", "", 0, true},
  };
  const termios mode = plainTerminalMode();
  for (const TypoCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " key " + c.key);
    std::unique_ptr<TempDir> dir;
    TreeState before;
    bool asked = true;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      typoBoard(today).write(dir->path());
      ageTree(dir->path());
      before = treeStateOf(dir->path());
      SpawnOptions options;
      options.channel = Channel::kTerminal;
      options.terminalMode = &mode;
      if (c.outputToFile) options.outputFile = *dir / "out.txt";
      auto child = spawnHarrowix(c.args, dir->path(), options);
      if (!c.question.empty()) {
        // The question is there, and the key wait has begun.
        asked = child->waitForOutput(c.question) &&
                child->waitUntil([&] { return inKeyMode(child->terminal()); });
        if (asked) child->send(c.key);
      }
      const int status = child->wait();
      return ProcessResult{child->output(), status, ""};
    });
    ASSERT_TRUE(asked) << ::testing::PrintToString(run.result.out);
    const std::string& shown = run.result.out;
    EXPECT_EQ(run.result.status, c.status) << shown;
    if (c.question.empty()) {
      EXPECT_EQ(shown.find("Go on?"), std::string::npos) << shown;
    } else {
      const std::string answer = c.key == "y" || c.key == "Y" ? "y" : "n";
      EXPECT_NE(shown.find(c.question + answer + "\n"), std::string::npos) << shown;
      // Asked once, after the run's echoes and before any user is looked at.
      EXPECT_EQ(shown.find("Go on?"), shown.rfind("Go on?")) << shown;
      EXPECT_LT(shown.find("Logging to"), shown.find("Go on?")) << shown;
    }
    EXPECT_EQ(shown.find("WAXED!") != std::string::npos, c.status == 0 && !c.outputToFile) << shown;
    expectTreeChangedOnlyIf(c.boardChanges, before, treeStateOf(dir->path()));
  }
}

}  // namespace
}  // namespace harrowix::testkit
