// The command line of harrowix-undo: [--list [--json]] [--dry-run] [--yes] [--help]
// [--version].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harrowix {

struct UndoOptions {
  bool list = false;
  bool json = false;  // with --list: the runs as one JSON document
  bool dryRun = false;
  bool yes = false;
  bool help = false;
  bool version = false;
  bool asRoot = false;
};

// Reads the arguments (without the program name). Returns nullopt and sets
// *error for an argument that cannot be used.
std::optional<UndoOptions> parseUndoCommandLine(const std::vector<std::string>& args,
                                                std::string* error);

extern const char kUndoUsage[];

}  // namespace harrowix
