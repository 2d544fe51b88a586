/*
 * Writes each diagnostic line in two halves and flushes after each, so a question shows before its
 * answer.
 */
#include "console/diagnostics.h"

#include "console/display_name.h"

namespace harrowix {

void Diagnostics::report(const std::string& text) {
  begin(text);
  end("");
}

void Diagnostics::begin(const std::string& text) {
  errors_.write(program_ + ": " + terminalSafeName(text));
  errors_.flush();
}

void Diagnostics::end(const std::string& text) {
  // The line feed is added after the conversion, which would turn it into "?".
  errors_.write(terminalSafeName(text) + "\n");
  errors_.flush();
}

}  // namespace harrowix
