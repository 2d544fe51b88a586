// harrowix: weeds the users of a Vellomar board who have not called for a
// given number of days. Run it in the board's directory.
#include <unistd.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "console/console.h"
#include "console/interrupts.h"

int main(int argc, char** argv) {
  // Signals only ask the run to end at a safe point; a closed output pipe
  // never ends it.
  harrowix::installInterruptHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  harrowix::SystemClock clock;
  harrowix::FdOutput output(STDOUT_FILENO);
  harrowix::FdOutput errors(STDERR_FILENO);
  harrowix::FdKeySource keys(STDIN_FILENO);
  harrowix::RunEnvironment world{harrowix::posixEnv(),        clock, output, keys, &errors,
                                 harrowix::noColorRequested()};
  return harrowix::runHarrowix(args, world);
}
