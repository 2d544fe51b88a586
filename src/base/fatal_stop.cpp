#include "base/fatal_stop.h"

namespace harrowix {

void fatalStop(const std::string& message) {
  throw FatalStop(message);
}

}  // namespace harrowix
