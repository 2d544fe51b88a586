#include "weeding/board_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrowix {
namespace {

// --board and its directory leave the arguments, the others keep their
// order; a --board without a directory, or a second one, is an error.
TEST(BoardOptionTest, TakesTheDirectoryInEitherForm) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> directory;
    Args rest;
    std::string error;
  };
  const Case cases[] = {
      {{"180", "/Y"}, std::nullopt, {"180", "/Y"}, ""},
      {{"--board=/srv/bbs", "180", "/Y"}, "/srv/bbs", {"180", "/Y"}, ""},
      {{"180", "--board", "/srv/bbs", "/Y"}, "/srv/bbs", {"180", "/Y"}, ""},
      // The word after --board is its directory, whatever it looks like.
      {{"--board", "180", "/Y"}, "180", {"/Y"}, ""},
      {{"--board=a=b"}, "a=b", {}, ""},
      // Only --board itself: --boards is some other option.
      {{"--boards=x", "180"}, std::nullopt, {"--boards=x", "180"}, ""},
      {{"180", "--board"}, std::nullopt, {}, "--board needs a directory (--board=DIR)"},
      {{"--board=", "180"}, std::nullopt, {}, "--board needs a directory (--board=DIR)"},
      {{"--board", ""}, std::nullopt, {}, "--board needs a directory (--board=DIR)"},
      {{"--board=a", "--board", "b"}, std::nullopt, {}, "--board is given more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Args args = c.args;
    const BoardOption board = takeBoardOption(&args);
    EXPECT_EQ(board.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(board.directory, c.directory);
    EXPECT_EQ(args, c.rest);
  }
}

}  // namespace
}  // namespace harrowix
