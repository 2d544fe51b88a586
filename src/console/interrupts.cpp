#include "console/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace harrowix {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gSignal = 0;
int gPipe[2] = {-1, -1};

extern "C" void noteInterrupt(int sig) {
  if (gSignal == 0) gSignal = sig;
  gInterrupted = 1;
  if (gPipe[1] >= 0) {
    const char byte = 1;
    // The pipe is non-blocking: once it holds a byte, more are not needed.
    [[maybe_unused]] ssize_t ignored = ::write(gPipe[1], &byte, 1);
  }
}

}  // namespace

void installInterruptHandlers() {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns at once
  // SIGQUIT (Ctrl-\, beside Ctrl-C) ends the run at its safe point too,
  // rather than killing it half way through a user.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    ::sigaction(sig, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool interruptRequested() {
  return gInterrupted != 0;
}

int interruptFd() {
  return gPipe[0];
}

int interruptSignal() {
  return gSignal;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace harrowix
