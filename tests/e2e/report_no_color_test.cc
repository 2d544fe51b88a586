// harrowix-report on a terminal: its colours as always, none at all when
// NO_COLOR is set and not empty (and no reset at the end then either).
#include <gtest/gtest.h>

#include <regex>

#include "console/console.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

TEST(ReportNoColorTest, NoColourSequenceOnATerminalWhenNoColorIsSet) {
  const struct {
    const char* label;
    std::vector<std::string> environment;
    bool colours;
  } cases[] = {
      {"NO_COLOR=1", {"NO_COLOR=1"}, false},
      {"NO_COLOR=no (any text)", {"NO_COLOR=no"}, false},
      {"NO_COLOR empty", {"NO_COLOR="}, true},
      {"NO_COLOR unset", {}, true},
  };
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser("ALPHA", "01/02/120"));
  board.indexAllUsers();
  board.write(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpawnOptions options;
    options.channel = Channel::kTerminal;
    options.environment = c.environment;
    Spawned child(HARROWIX_REPORT_BINARY, {"180"}, dir.path(), options);
    const int status = child.wait();
    // The terminal turns each line feed into CR LF on its way out.
    const std::string out = std::regex_replace(child.output(), std::regex("\r\n"), "\n");

    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("ALPHA"), std::string::npos) << ::testing::PrintToString(out);
    if (c.colours) {
      EXPECT_NE(out.find(sgrFor(colour::kYellow) + "Board\n"), std::string::npos)
          << ::testing::PrintToString(out);
      EXPECT_TRUE(out.size() >= 4 && out.compare(out.size() - 4, 4, kSgrReset) == 0)
          << ::testing::PrintToString(out);
    } else {
      EXPECT_NE(out.find("\nBoard\n"), std::string::npos) << ::testing::PrintToString(out);
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << ::testing::PrintToString(out);
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
