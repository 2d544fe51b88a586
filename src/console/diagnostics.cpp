#include "console/diagnostics.h"

#include <cstring>

namespace harrowix {

void Diagnostics::report(const std::string& text) {
  errors_.write(program_ + ": " + text + "\n");
  errors_.flush();
}

std::string systemReason(int error) {
  return error == 0 ? std::string("unknown error") : std::string(std::strerror(error));
}

}  // namespace harrowix
