#include "base/fatal_stop.h"

namespace harrowix {

std::string plainStopMessage(const std::string& message) {
  std::string text;
  for (char c : message) {
    if (c != '\a' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

void fatalStop(const std::string& message, StopKind kind, const std::string& path, int error) {
  throw FatalStop(message, kind, path, error);
}

}  // namespace harrowix
