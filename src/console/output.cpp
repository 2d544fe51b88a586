#include "console/output.h"

#include <unistd.h>

#include <cerrno>

namespace harrowix {

namespace {
constexpr size_t kFlushThreshold = 1 << 16;
}  // namespace

FdOutput::FdOutput(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

FdOutput::~FdOutput() {
  flush();
}

void FdOutput::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kFlushThreshold) flush();
}

void FdOutput::flush() {
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t put = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      break;  // the reader has gone; what is left cannot be shown
    }
    done += static_cast<size_t>(put);
  }
  pending_.clear();
}

}  // namespace harrowix
