// harrowix-undo: puts back what the most recent harrowix run changed, from
// the undo journal. Run it in the board's directory.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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
  // NO_COLOR set and not empty turns colours off.
  const char* noColor = std::getenv("NO_COLOR");
  harrowix::UndoEnvironment world{
      harrowix::posixEnv(), clock, output, keys, errors, noColor != nullptr && *noColor != '\0'};
  return harrowix::runUndo(args, world);
}
