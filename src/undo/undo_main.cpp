// harrowix-undo: puts back what the most recent harrowix run changed, from
// the undo journal. Run it in the board's directory.
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/interrupts.h"
#include "undo/undo_run.h"

int main(int argc, char** argv) {
  // Signals only ask the undo to end between users.
  harrowix::installInterruptHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  harrowix::SystemClock clock;
  harrowix::FdOutput output(STDOUT_FILENO);
  harrowix::FdOutput errors(STDERR_FILENO);
  harrowix::FdKeySource keys(STDIN_FILENO);
  harrowix::UndoEnvironment world{harrowix::posixEnv(),        clock, output, keys, errors,
                                  harrowix::noColorRequested()};
  return harrowix::runUndo(args, world);
}
