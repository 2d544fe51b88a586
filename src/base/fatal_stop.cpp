/*
 * Builds a stop's message from its kind and side at construction, so what() already carries the
 * catalogue's text when the stop is caught.
 */
#include "base/fatal_stop.h"

#include "base/stop_catalogue.h"

namespace harrowix {

FatalStop::FatalStop(StopKind kind, std::string path, int error, StopSide side)
    : std::runtime_error(stopMessage(kind, side)),
      kind_(kind),
      path_(std::move(path)),
      error_(error),
      side_(side) {}

void fatalStop(StopKind kind, const std::string& path, int error, StopSide side) {
  throw FatalStop(kind, path, error, side);
}

}  // namespace harrowix
