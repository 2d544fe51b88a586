// Runs of a program cut short: the program body runs in a forked child
// process (no exec) on a board directory, through a CutEnv that kills the
// child with SIGKILL right after its k-th file change; and every such cut of
// one run in turn, each on a fresh copy of the same starting board.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar/clock.h"
#include "support/cut_env.h"

namespace harrowix::testkit {

enum class Program { kHarrowix, kUndo };

// One run of a program: its arguments (without the program name), today's
// date and the operator's key presses.
struct ProgramRun {
  Program program = Program::kHarrowix;
  std::vector<std::string> args;
  CalendarDate date{};
  std::string keys;
};

// The exit status of a child whose body threw instead of returning one.
constexpr int kChildThrew = 125;

struct CutOutcome {
  // The signal that ended the child, 0 when it exited; SIGKILL is the cut.
  int signal = 0;
  int status = -1;        // the exit status when it exited
  bool timedOut = false;  // it did not end within the deadline and was killed
  // Every op that went through the seam, up to and including the cut.
  std::vector<FileOp> operations;
  std::string out, err;  // the program's output, when it ran to its end

  bool cut() const { return signal == SIGKILL && !timedOut; }
  // How many changes were made (the cut point, when cut).
  int changes() const;
  // The last change made: the one cut after, when cut.
  const FileOp* lastChange() const;
};

// Runs `run` on the board in `directory` in a child process, cut after its
// `cutAfter`-th change (0: never cut), and waits for its end (at most
// kStateWaitMillis, then it is killed and timedOut set). The cut loses
// what `power` says of the writes not yet flushed.
CutOutcome runWithCut(const std::string& directory, const ProgramRun& run, int cutAfter,
                      const PowerCut& power = PowerCut::none());

// Runs `run` the same way with the programs' interrupt handlers installed in
// the child, which raises SIGINT in itself right after its
// `interruptAfter`-th change instead: the run goes on to its next safe point
// and ends as a signal of the operator ends it.
CutOutcome runWithInterrupt(const std::string& directory, const ProgramRun& run,
                            int interruptAfter);

// Copies every directory, file and symbolic link under `from` into `to`.
void copyTree(const std::string& from, const std::string& to);

// One cut of a run: its cut point and what went through the seam up to it.
struct Cut {
  int k = 0;
  FileOp change;  // the change the run was cut after
  std::vector<FileOp> operations;
};
using CutCheck = std::function<void(const std::string& board, const Cut& cut)>;

struct PrefixSummary {
  int cuts = 0;      // how many cuts were made and checked
  CutOutcome whole;  // the last run, which ended without reaching its cut
};

// For k = 1, 2, ...: copies `startBoard` into a fresh temporary directory,
// runs `run` there cut after its k-th change and hands the cut board to
// `check`; ends with the first run that ends before its k-th change. A child
// that ends otherwise (another signal, the deadline) or more than `mostCuts`
// cuts are a test failure and end the walk. Each cut loses what `power`
// says.
PrefixSummary everyPrefix(const std::string& startBoard, const ProgramRun& run,
                          const CutCheck& check, int mostCuts = 2000,
                          const PowerCut& power = PowerCut::none());

}  // namespace harrowix::testkit
