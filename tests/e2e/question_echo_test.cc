// The keys come from a terminal but standard output goes to a file: every
// question is also on standard error (the terminal), plain, with its answer,
// and the file holds exactly what the run writes on a pipe.
#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// ALPHA and BETA are candidates at 180 days.
BoardBuilder twoCandidates(const CalendarDate& today, int lastRunDaysAgo) {
  BoardBuilder board;
  // The users get the numbers 2 and 3 in the order they are added, as the questions show them
  // ("ALPHA #2", "BETA #3"). Both ages are past the 180 days the runs are given.
  board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
  board.addUser(makeUser("BETA", storedDaysBefore(today, 300)));
  board.addMail({2, 3}).addShortMessage({3, "for beta"}).indexAllUsers();
  // With 0 the last-run text is empty rather than today's day number, and the cases that pass 0
  // expect no date question. With 45 it is the day number 45 days before `today`, past the limit
  // of 30.
  board.lastRun(lastRunDaysAgo == 0
                    ? std::string()
                    : std::to_string(dayNumberOfDate(daysBefore(today, lastRunDaysAgo))));
  return board;
}

// One step of the dialogue: the key is sent only once the question has been seen, so the order of
// the exchanges must be the order the run asks in.
struct Exchange {
  std::string question;  // as standard error shows it, up to the answer
  std::string key;
};

struct EchoCase {
  const char* label;
  std::vector<std::string> args;
  int lastRunDaysAgo;
  std::vector<Exchange> exchanges;
  std::string terminal;  // everything standard error shows
};

TEST(QuestionEchoTest, QuestionsReachTheTerminalWhenOutputGoesToAFile) {
  const std::string reason =
      "harrowix: the last run (Harrowix.DAT) was 45 days ago, more than 30 (/D30); Y goes on, /Y "
      "skips this question, /D# sets the days\n";
  // Only an "n" to a weed question brings the protection question, so ALPHA has one exchange and
  // BETA two. Enter takes the default, yes, and echoes no letter: ALPHA's line then ends after
  // "[Y/n] " and BETA's weed question comes next.
  const EchoCase cases[] = {
      {"weed and protection questions",
       {"180", "/A"},
       0,
       {{"harrowix: Weed ALPHA #2? (400 days) [Y/n] ", "y"},
        {"harrowix: Weed BETA #3? (300 days) [Y/n] ", "n"},
        {"harrowix: Set BETA's protection from deletion flag? [y/N] ", "y"}},
       "harrowix: Weed ALPHA #2? (400 days) [Y/n] Y\n"
       "harrowix: Weed BETA #3? (300 days) [Y/n] N\n"
       "harrowix: Set BETA's protection from deletion flag? [y/N] Y\n"},
      {"the date prompt, then Enter at a question",
       {"180", "/A"},
       45,
       {{"harrowix: Continue? [Y/n] ", "y"},
        {"harrowix: Weed ALPHA #2? (400 days) [Y/n] ", "\r"},
        {"harrowix: Weed BETA #3? (300 days) [Y/n] ", "n"},
        {"harrowix: Set BETA's protection from deletion flag? [y/N] ", "n"}},
       reason + "harrowix: Continue? [Y/n] Y\n" +
           "harrowix: Weed ALPHA #2? (400 days) [Y/n] \n"
           "harrowix: Weed BETA #3? (300 days) [Y/n] N\n"
           "harrowix: Set BETA's protection from deletion flag? [y/N] N\n"},
  };
  const termios mode = plainTerminalMode();
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TempDir> dir, pipeDir;
    bool answered = true;
    ProcessResult onPipe;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      pipeDir = std::make_unique<TempDir>();
      // Two equal boards, since the first run changes the one it works on. Both are dated from the
      // callback's `today`, which the 400 and 300 days in the questions depend on.
      twoCandidates(today, c.lastRunDaysAgo).write(dir->path());
      twoCandidates(today, c.lastRunDaysAgo).write(pipeDir->path());

      SpawnOptions options;
      options.channel = Channel::kTerminal;
      options.terminalMode = &mode;
      // Standard output leaves the terminal here, so what `child->output()` collects below is
      // standard error alone.
      options.outputFile = *dir / "out.txt";
      auto child = spawnHarrowix(c.args, dir->path(), options);
      std::string keys;
      for (const Exchange& e : c.exchanges) {
        // The question is there, and the key wait has begun.
        answered = answered && child->waitForOutput(e.question) &&
                   child->waitUntil([&] { return inKeyMode(child->terminal()); });
        if (!answered) break;
        child->send(e.key);
        // Enter goes to the terminal as a carriage return but into the pipe's input as a line
        // feed; the second case collects "y\nnn".
        keys += e.key == "\r" ? "\n" : e.key;
      }
      const int status = child->wait();
      // The same run on pipes, for the bytes standard output must hold.
      onPipe = runHarrowixProcess(c.args, pipeDir->path(), keys);
      // The file's text is returned as the output and the terminal's as the errors, which the
      // checks below compare separately.
      return ProcessResult{readText(*dir / "out.txt"), status, child->output()};
    });
    ASSERT_TRUE(answered) << ::testing::PrintToString(run.result.err);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, c.terminal);
    EXPECT_EQ(run.result.out, onPipe.out);
    // The reason for the date question is still written to standard error on a pipe; only the
    // questions are not copied there.
    EXPECT_EQ(onPipe.err, c.lastRunDaysAgo == 0 ? "" : reason) << "no questions on a pipe";
  }
}

// With standard output on the terminal too, the questions are shown once.
TEST(QuestionEchoTest, NoSecondCopyWhenOutputIsTheTerminal) {
  const termios mode = plainTerminalMode();
  std::unique_ptr<TempDir> dir;
  bool asked = false;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    // A last run 45 days ago would put the reason line on the terminal, and its "harrowix: " would
    // fail the last check.
    twoCandidates(today, 0).write(dir->path());
    SpawnOptions options;
    options.channel = Channel::kTerminal;
    options.terminalMode = &mode;
    auto child = spawnHarrowix({"180", "/A"}, dir->path(), options);
    asked = child->waitForOutput("(400 days) [Y/n] ");
    if (asked) child->send("y");
    asked = asked && child->waitForOutput("(300 days) [Y/n] ");
    if (asked) child->send("y");
    const int status = child->wait();
    return ProcessResult{child->output(), status, ""};
  });
  ASSERT_TRUE(asked) << ::testing::PrintToString(run.result.out);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_NE(run.result.out.find("2 user(s) WEEDED!"), std::string::npos) << run.result.out;
  // The copies on standard error begin with "harrowix: ", the questions on standard output do not,
  // so finding none means that each was shown once.
  EXPECT_EQ(run.result.out.find("harrowix: "), std::string::npos) << run.result.out;
}

}  // namespace
}  // namespace harrowix::testkit
