#include "base/fatal_stop.h"

namespace harrowix {

void fatalStop(const std::string& message, StopKind kind, const std::string& path, int error) {
  throw FatalStop(message, kind, path, error);
}

}  // namespace harrowix
