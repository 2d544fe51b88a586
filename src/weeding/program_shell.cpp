#include "weeding/program_shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/stop_catalogue.h"
#include "base/version.h"
#include "console/interrupts.h"
#include "weeding/board_option.h"
#include "weeding/run_progress.h"

namespace harrowix {

namespace {

// The lock of users.dat held by another process, rather than a lock call
// that failed for a reason of its own.
bool busyBoard(const FatalStop& stop) {
  return stop.kind() == StopKind{StopFile::kUsers, StopOp::kLock} && stop.error() == EWOULDBLOCK;
}

// Takes --board from `args` and enters its directory; the line for standard
// error, without the program's name, when that cannot be done.
std::string enterBoard(const Program& program, std::vector<std::string>* args) {
  const BoardOption board = takeBoardOption(args);
  if (!board.error.empty()) return board.error + "; " + program.name + " --help shows the usage";
  if (board.directory && ::chdir(board.directory->c_str()) != 0)
    return "--board " + *board.directory + ": " + std::strerror(errno);
  return "";
}

}  // namespace

ProgramShell::ProgramShell(const Program& program, ProgramWorld& world)
    : program_(program),
      world_(world),
      console_(world.output, !world.noColor),
      diagnostics_(world.errors ? *world.errors : noErrors_, program.name),
      today_(harrowix::today(world.clock)) {}

int ProgramShell::run(const std::function<int()>& body,
                      const std::function<std::string(StopOp)>& progress) {
  int status = kStopped;
  std::string line;
  try {
    status = body();
  } catch (const FatalStop& stop) {
    status = busyBoard(stop) ? kBoardBusy : kStopped;
    line = shown(stop, progress);
  } catch (const std::bad_alloc&) {
    // Memory ran out: a stop of its own, whatever was being allocated (what
    // was held for it is given back by now).
    status = kStopped;
    line = shown(FatalStop({StopFile::kNone, StopOp::kOutOfMemory}), progress);
  }
  if (!program_.readOnly) console_.resetTerminal();
  console_.flush();
  // After standard output, so on a shared terminal the line follows the
  // stop's message in the terminal's own colours.
  if (!line.empty()) diagnostics_.report(line);
  if (world_.errors) world_.errors->flush();
  return status;
}

std::string ProgramShell::shown(const FatalStop& stop,
                                const std::function<std::string(StopOp)>& progress) {
  if (!program_.readOnly && *stop.what() != '\0') {
    console_.writeStdout(stop.what());
    console_.writeStdout("\n");
  }
  const StopOp op = stop.kind().op;
  return lineOf(stop, progress ? progress(op) : program_.progress(op, 0));
}

std::string ProgramShell::lineOf(const FatalStop& stop, const std::string& progress) const {
  StopScene scene;
  scene.program = program_.name;
  scene.signal = signalName(interruptSignal());
  scene.progress = progress;
  std::string line = stopLine(stop, scene);
  if (!line.empty() && dynamic_cast<const StopBeforeChange*>(&stop)) line += kNothingWeeded;
  return line;
}

int ProgramShell::refuse(const std::string& error, const char* usage) {
  if (!world_.errors) return kStopped;
  world_.errors->write(std::string(program_.name) + ": " + error + "\n" +
                       (usage ? std::string("\n") + usage : std::string()));
  world_.errors->flush();
  return kStopped;
}

int ProgramShell::version() {
  world_.output.write(std::string(program_.name) + " " + kVersionText + "\n" + kLicenceText + "\n");
  world_.output.flush();
  return 0;
}

int ProgramShell::help(const char* usage) {
  world_.output.write(usage);
  world_.output.flush();
  return 0;
}

int runProcess(int argc, char** argv, const Program& program,
               int (*run)(const std::vector<std::string>& args, ProgramWorld& world)) {
  // Signals only ask a program that changes the board to end at a safe
  // point; a closed output pipe never ends it.
  if (!program.readOnly) installInterruptHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  FdOutput errors(STDERR_FILENO);
  const std::string boardError = enterBoard(program, &args);
  if (!boardError.empty()) {
    errors.write(std::string(program.name) + ": " + boardError + "\n");
    errors.flush();
    return kStopped;
  }
  SystemClock clock;
  FdOutput output(STDOUT_FILENO);
  FdKeySource keys(STDIN_FILENO);
  ProgramWorld world{posixEnv(),           clock, output, keys, &errors, noColorRequested(),
                     &processCredentials()};
  return run(args, world);
}

}  // namespace harrowix
