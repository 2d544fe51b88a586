/*
 * Splits the arguments in one pass into the board's directory and the rest, and replaces the
 * caller's list only when no error was found.
 */
#include "weeding/board_option.h"

namespace harrowix {

namespace {

constexpr char kOption[] = "--board";
constexpr char kOptionWithValue[] = "--board=";

}  // namespace

BoardOption takeBoardOption(std::vector<std::string>* args) {
  BoardOption result;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    const std::string& arg = (*args)[i];
    std::optional<std::string> directory;
    if (arg == kOption) {
      if (i + 1 < args->size()) directory = (*args)[++i];
    } else if (arg.rfind(kOptionWithValue, 0) == 0) {
      // sizeof counts the terminating null, so the - 1 skips just the 8 characters of the prefix:
      // "--board=/bbs" gives "/bbs".
      directory = arg.substr(sizeof kOptionWithValue - 1);
    } else {
      rest.push_back(arg);
      continue;
    }
    if (!directory || directory->empty()) {
      result.error = "--board needs a directory (--board=DIR)";
      return result;
    }
    if (result.directory) {
      result.error = "--board is given more than once";
      return result;
    }
    result.directory = directory;
  }
  *args = rest;
  return result;
}

}  // namespace harrowix
