#include "console/diagnostics.h"

namespace harrowix {

void Diagnostics::report(const std::string& text) {
  errors_.write(program_ + ": " + text + "\n");
  errors_.flush();
}

}  // namespace harrowix
