#include "bbsfiles/guarded_copy.h"

#include <setjmp.h>
#include <signal.h>

#include <cstring>

namespace harrowix {

namespace {

sigjmp_buf recovery;
volatile sig_atomic_t armed = 0;

void onBusError(int) {
  if (armed) {
    armed = 0;
    siglongjmp(recovery, 1);
  }
  // A fault outside a guarded copy is a fault of the program: the default
  // action, when the faulting access runs again.
  ::signal(SIGBUS, SIG_DFL);
}

void installHandler() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = onBusError;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
  installed = true;
}

}  // namespace

size_t guardedCopy(uint8_t* base, const MappedSpan* spans, size_t count, bool toMapping) {
  installHandler();
  volatile size_t done = 0;
  // The mask is not saved (that would cost a system call per copy); the
  // handler's block of SIGBUS is lifted on the way back instead.
  if (sigsetjmp(recovery, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ::sigprocmask(SIG_UNBLOCK, &bus, nullptr);
    return done;
  }
  armed = 1;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* mapped = base + spans[i].offset;
    if (toMapping)
      std::memcpy(mapped, spans[i].bytes, spans[i].length);
    else
      std::memcpy(spans[i].bytes, mapped, spans[i].length);
    done = i + 1;
  }
  armed = 0;
  return count;
}

}  // namespace harrowix
