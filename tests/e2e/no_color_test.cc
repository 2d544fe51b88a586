// NO_COLOR set and not empty: no colour or blink sequence reaches the
// terminal, and no reset is needed at the end; bells and the terminal-safe
// names stay. Unset or empty, the colours are as always.
#include <gtest/gtest.h>

#include <regex>

#include "console/console.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

struct ColourCase {
  const char* label;
  std::vector<std::string> environment;
  bool colours;
};

TEST(NoColorTest, NoColourSequenceOnATerminalWhenNoColorIsSet) {
  const ColourCase cases[] = {
      {"NO_COLOR=1", {"NO_COLOR=1"}, false},
      {"NO_COLOR=0 (any text)", {"NO_COLOR=0"}, false},
      {"NO_COLOR empty", {"NO_COLOR="}, true},
      {"NO_COLOR unset", {}, true},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<TempDir> dir;
    const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
      dir = std::make_unique<TempDir>();
      BoardBuilder board;
      board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
      board.indexAllUsers();
      // 45 days since the last run: the date warning, with its bell.
      board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 45))));
      board.write(dir->path());
      SpawnOptions options;
      options.channel = Channel::kTerminal;
      options.environment = c.environment;
      auto child = spawnHarrowix({"180", "/Y"}, dir->path(), options);
      const int status = child->wait();
      return ProcessResult{child->output(), status, child->errors()};
    });
    // The terminal turns each line feed into CR LF on its way out.
    const std::string out = std::regex_replace(run.result.out, std::regex("\r\n"), "\n");

    EXPECT_EQ(run.result.status, 0);
    EXPECT_NE(out.find("\a\nPossible problem with System Date!"), std::string::npos)
        << ::testing::PrintToString(out);
    if (c.colours) {
      EXPECT_NE(out.find("ALPHA #2... " + sgrFor(colour::kBlinkingLightCyan) + "WAXED!\n\r"),
                std::string::npos)
          << ::testing::PrintToString(out);
      EXPECT_TRUE(out.size() >= 4 && out.compare(out.size() - 4, 4, kSgrReset) == 0)
          << ::testing::PrintToString(out);
    } else {
      EXPECT_NE(out.find("ALPHA #2... WAXED!\n\r"), std::string::npos);
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << ::testing::PrintToString(out);
    }
  }
}

// harrowix-undo on a terminal: colours unless NO_COLOR is set and not empty.
TEST(NoColorTest, TheUndoHonoursNoColorToo) {
  const ColourCase cases[] = {
      {"NO_COLOR=1", {"NO_COLOR=1"}, false},
      {"NO_COLOR unset", {}, true},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const CalendarDate today = SystemClock().localDate();
    BoardBuilder board;
    board.addUser(makeUser("ALPHA", storedDaysBefore(today, 400)));
    board.indexAllUsers();
    board.write(dir.path());
    ASSERT_EQ(runHarrowixProcess({"180", "/Y"}, dir.path()).status, 0);
    SpawnOptions options;
    options.channel = Channel::kTerminal;
    options.environment = c.environment;
    auto child = spawnUndo({"--dry-run"}, dir.path(), options);
    EXPECT_EQ(child->wait(), 0);
    const std::string& out = child->output();
    EXPECT_NE(out.find("ALPHA #2 (weeded)"), std::string::npos) << ::testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.colours) << ::testing::PrintToString(out);
  }
}

}  // namespace
}  // namespace harrowix::testkit
