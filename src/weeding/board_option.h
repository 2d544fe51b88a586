// --board=DIR (or --board DIR): the board's directory, for the three
// programs, which then work as if started there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harrowix {

struct BoardOption {
  std::optional<std::string> directory;  // none: the directory started in
  std::string error;                     // a --board that cannot be used
};

// Takes --board and its directory out of `args`; the other arguments keep
// their order. A --board without a directory, or given twice, is an error.
BoardOption takeBoardOption(std::vector<std::string>* args);

}  // namespace harrowix
