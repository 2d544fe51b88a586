// SIGINT, SIGQUIT, SIGTERM and SIGHUP only note that the operator wants the run to
// end; the run acts on it at the next safe point, so no user is left
// half-weeded. A key wait sees the signal through a self-pipe.
#pragma once

namespace harrowix {

// Installs the handlers (without SA_RESTART) and ignores SIGPIPE.
void installInterruptHandlers();

// Whether a signal has arrived since the handlers were installed.
bool interruptRequested();

// The first signal that arrived; 0 before any.
int interruptSignal();

// The signal's name, such as "SIGINT".
const char* signalName(int sig);

// The read end of the self-pipe, readable once a signal has arrived; -1
// when no handlers are installed.
int interruptFd();

}  // namespace harrowix
