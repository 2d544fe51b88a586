#include "console/output.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/interrupts.h"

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
  // Waits for room on the output together with the signal self-pipe, and
  // writes at most PIPE_BUF bytes at a time (a pipe with room takes them
  // without blocking), so a signal never waits for a reader: with a pager
  // left open or a terminal stopped, what cannot be written once a signal is
  // pending is dropped and the run goes on to its safe point. The output is
  // never made non-blocking, which would change the shell's terminal or pipe.
  size_t done = 0;
  while (done < pending_.size()) {
    const int signalFd = interruptFd();
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {signalFd, POLLIN, 0}};
    if (::poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLOUT) == 0) {
      // No room (or no reader): give up only for a signal or a dead output.
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || interruptRequested()) break;
      continue;
    }
    const size_t chunk = std::min<size_t>(PIPE_BUF, pending_.size() - done);
    const ssize_t put = ::write(fd_, pending_.data() + done, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      break;  // the reader has gone; what is left cannot be shown
    }
    done += static_cast<size_t>(put);
  }
  pending_.clear();
}

}  // namespace harrowix
