#include "console/keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "base/fatal_stop.h"
#include "console/interrupts.h"

namespace harrowix {

namespace {

// Restores a terminal's mode when it goes out of scope.
class TerminalModeGuard {
 public:
  explicit TerminalModeGuard(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    // One key at a time, not echoed; ISIG stays on and input translation is
    // left as the terminal has it, so Enter still arrives as a line feed.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps keys typed ahead.
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~TerminalModeGuard() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
};

}  // namespace

FdKeySource::FdKeySource(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

std::optional<unsigned char> FdKeySource::readKey() {
  TerminalModeGuard guard(terminal_ ? fd_ : -1);
  unsigned char byte;
  for (;;) {
    if (interruptRequested()) return std::nullopt;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptFd(), POLLIN, 0}};
    if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[1].fd >= 0 && fds[1].revents != 0) return std::nullopt;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

namespace {

// Waits for an accepted key; nothing at a signal or the end of the input.
std::optional<char> readAcceptedKey(KeySource& keys) {
  for (;;) {
    const std::optional<unsigned char> key = keys.readKey();
    if (!key) return std::nullopt;
    const char c = static_cast<char>(std::toupper(*key));
    if (c == 'Y' || c == 'N' || c == '\n') return c;
  }
}

}  // namespace

Answer readAnswer(KeySource& keys, Console& console, const QuestionEcho& echo) {
  console.flush();
  Diagnostics* mirror =
      echo.errors && keys.isTerminal() && !console.isTerminal() ? echo.errors : nullptr;
  if (mirror) mirror->begin(echo.question);
  const std::optional<char> c = readAcceptedKey(keys);
  if (!c) {
    if (mirror) mirror->end("");
    return interruptRequested() ? Answer::kInterrupted : Answer::kEndOfInput;
  }
  console.writeStdout(std::string(1, *c));
  if (mirror) mirror->end(*c == '\n' ? std::string() : std::string(1, *c));
  return *c == 'Y' ? Answer::kYes : *c == 'N' ? Answer::kNo : Answer::kEnter;
}

Answer readAnswerOrStop(KeySource& keys, Console& console, const QuestionEcho& echo) {
  const Answer answer = readAnswer(keys, console, echo);
  if (answer == Answer::kEndOfInput) fatalStop({StopFile::kNone, StopOp::kNoAnswer});
  return answer;
}

}  // namespace harrowix
