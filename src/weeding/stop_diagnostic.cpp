#include "weeding/stop_diagnostic.h"

#include "base/stop_catalogue.h"
#include "console/interrupts.h"

namespace harrowix {

std::string runProgress(StopOp op, size_t usersWeeded) {
  switch (op) {
    case StopOp::kInterrupted:
      if (usersWeeded == 0) return "; no user was weeded";
      return " after " + std::to_string(usersWeeded) + (usersWeeded == 1 ? " user" : " users") +
             " weeded; the index and the user count agree with them";
    case StopOp::kTooLarge:
      return usersWeeded > 0 ? "; the users before them were weeded, and the index and the user "
                               "count agree with them"
                             : "; nothing was weeded";
    default:
      return "";
  }
}

std::string describeStop(const FatalStop& stop, size_t usersWeeded, const std::string& program) {
  StopScene scene;
  scene.program = program;
  scene.signal = signalName(interruptSignal());
  scene.progress = runProgress(stop.kind().op, usersWeeded);
  return stopLine(stop, scene);
}

}  // namespace harrowix
