#include "bbsfiles/open_failure.h"

namespace harrowix {

std::optional<StopOp> notAFile(FileType type) {
  switch (type) {
    case FileType::kRegular:
    case FileType::kDirectory:
      return std::nullopt;
    case FileType::kFifo:
      return StopOp::kIsFifo;
    case FileType::kCharacterDevice:
      return StopOp::kIsCharacterDevice;
    case FileType::kBlockDevice:
      return StopOp::kIsBlockDevice;
    case FileType::kSymbolicLink:
      return StopOp::kIsLink;
    case FileType::kSocket:
    case FileType::kOther:
      break;
  }
  return StopOp::kNotAFile;
}

void stopOpening(Env& env, StopFile which, const std::string& path, int error, StopSide side) {
  // A FIFO opened for writing with no reader fails (ENXIO) before the seam
  // can refuse it: what the path names tells either case.
  FileStatus status;
  if (env.status(path, &status)) {
    if (const std::optional<StopOp> op = notAFile(status.type))
      fatalStop({which, *op}, path, error, side);
  }
  fatalStop({which, StopOp::kOpen}, path, error, side);
}

}  // namespace harrowix
