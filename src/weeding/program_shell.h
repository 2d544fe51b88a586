// What the three programs share: the world they are given, and the one way a
// program's body is run under the program's own name, a stop it ends with is
// shown and its exit status returned.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/credentials.h"
#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

// A program's ways to the outside world; tests pass their own.
struct ProgramWorld {
  Env& env;
  Clock& clock;
  Output& output;  // standard output
  KeySource& keys;
  // Standard error; nullptr drops its lines.
  Output* errors = nullptr;
  // NO_COLOR is set: no colour sequences, also on a terminal.
  bool noColor = false;
  // The process's credentials, to work as the board's account; nullptr (a
  // test's world) keeps them as they are.
  Credentials* credentials = nullptr;
};

// How a program shows the stop it ends with.
struct Program {
  const char* name;  // starts each of its lines on standard error
  // What the program had done when a stop of `op` came, for the end of the
  // stop's line, from a count of users; the line of a body that tells
  // nothing more ends as this says with none.
  std::string (*progress)(StopOp op, size_t done);
  // The program only reads the board (the report): a signal ends it at
  // once, a stop is said on standard error alone, and the body leaves the
  // terminal as it wants it.
  bool readOnly = false;
};

// The exit status of every stop.
constexpr int kStopped = 1;
// A run that ran to its end but left something of the board as it is,
// because the board could not tell what had happened; each is said on
// standard error.
constexpr int kLeftSomething = 3;
// Another run holds the board (users.dat's lock): the "try again later"
// status of sysexits.h, so a script can tell it from a stop.
constexpr int kBoardBusy = 75;

// One run of a program: its console, its diagnostics and today, made once
// from the world, and the one way its body is run.
class ProgramShell {
 public:
  ProgramShell(const Program& program, ProgramWorld& world);
  ProgramShell(const ProgramShell&) = delete;
  ProgramShell& operator=(const ProgramShell&) = delete;

  ProgramWorld& world() { return world_; }
  Console& console() { return console_; }
  Diagnostics& diagnostics() { return diagnostics_; }
  const Today& today() const { return today_; }

  // Runs `body` and returns its exit status. A stop it throws is shown: its
  // message on standard output (unless the program only reads the board),
  // then, once the console is back in the terminal's own colours, its line
  // on standard error; the status is then kStopped, or kBoardBusy when
  // another run holds the board. `progress` tells what
  // the body had done when a stop of its op came, for the end of the line.
  // An allocation that fails (std::bad_alloc) is a stop too (kOutOfMemory):
  // no message on standard output, its line on standard error.
  int run(const std::function<int()>& body,
          const std::function<std::string(StopOp)>& progress = {});

  // A command line that cannot be used: "<program>: <error>" on standard
  // error, and the usage text after an empty line when there is one.
  // Returns kStopped.
  int refuse(const std::string& error, const char* usage = nullptr);
  // The usage text on standard output, as --help asks. Returns 0.
  int help(const char* usage);
  // "<program> 2.00" and the licence on the line after it, on standard
  // output, as --version asks. Returns 0.
  int version();

 private:
  // Shows the stop's message (unless the program only reads the board) and
  // returns its line for standard error.
  std::string shown(const FatalStop& stop, const std::function<std::string(StopOp)>& progress);
  // The stop's line on standard error, without the program's name.
  std::string lineOf(const FatalStop& stop, const std::string& progress) const;

  const Program& program_;
  ProgramWorld& world_;
  NullOutput noErrors_;
  Console console_;
  Diagnostics diagnostics_;
  Today today_;
};

// The body of main(): the real file system and clock, standard output and
// error, the keys of standard input and, for a program that changes the
// board, the handlers that turn a signal into a stop at the next safe point.
// A --board on the command line is taken here: the process enters its
// directory before `run` sees the other arguments, and one that cannot be
// entered ends the program with kStopped before anything is opened.
int runProcess(int argc, char** argv, const Program& program,
               int (*run)(const std::vector<std::string>& args, ProgramWorld& world));

}  // namespace harrowix
