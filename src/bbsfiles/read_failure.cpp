/*
 * Ends the run through fatalStop, marking the failed operation as a read.
 */
#include "bbsfiles/read_failure.h"

namespace harrowix {

void stopReading(StopFile which, const std::string& path, int error) {
  fatalStop({which, StopOp::kRead}, path, error);
}

}  // namespace harrowix
