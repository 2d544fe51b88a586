// Diagnostics on standard error: one line each, starting with the program's
// name and a colon, so a run whose standard output goes to a file still
// shows on the terminal why it stopped or what failed.
#pragma once

#include <string>

#include "base/stop_catalogue.h"
#include "console/output.h"

namespace harrowix {

class Diagnostics {
 public:
  Diagnostics(Output& errors, std::string program)
      : errors_(errors), program_(std::move(program)) {}
  // Writes "<program>: <text>" and a line end, at once.
  void report(const std::string& text);

 private:
  Output& errors_;
  std::string program_;
};

}  // namespace harrowix
