// Diagnostics on standard error: one line each, starting with the program's
// name and a colon, so a run whose standard output goes to a file still
// shows on the terminal why it stopped or what failed. Their texts carry
// paths built from Vellomar.dat and names from the board's files: every
// line shows them as names are shown on a terminal (display_name.h), so no
// text of a board file reaches standard error raw.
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
  // A line written in two parts: "<program>: <text>" at once, then the
  // rest of it and the line end (a question, then its answer).
  void begin(const std::string& text);
  void end(const std::string& text);

 private:
  Output& errors_;
  std::string program_;
};

}  // namespace harrowix
