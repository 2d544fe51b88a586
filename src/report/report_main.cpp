// harrowix-report: shows the state of a Vellomar board and what a weeding run
// would do to it, without changing anything. Run it in the board's directory.
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "report/report_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  harrowix::SystemClock clock;
  const harrowix::Today now = harrowix::today(clock);
  harrowix::FdOutput out(STDOUT_FILENO);
  harrowix::FdOutput errors(STDERR_FILENO);
  return harrowix::runReport(args, harrowix::posixEnv(), now, out, errors,
                             !harrowix::noColorRequested());
}
