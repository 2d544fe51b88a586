// A board the BBS goes on changing while a program runs: the program runs
// in this process through a CutEnv that, right after its k-th file change,
// makes one change of the BBS to the board and lets the run go on; every
// such point of one run in turn, each on a fresh copy of the same board.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/cut_env.h"
#include "support/cut_run.h"
#include "support/run_helpers.h"

namespace harrowix::testkit {

// One run with the BBS's change right after its change `k`.
struct LivingRun {
  int k = 0;
  std::vector<FileOp> operations;  // every op of the run, with its change number
  InProcessResult result;
};
using LivingCheck = std::function<void(const std::string& board, const LivingRun& run)>;

// Runs `run` on the board in `directory`, `edit` called with the board's
// root right after the run's `k`-th change.
LivingRun runEditedAt(const std::string& directory, const ProgramRun& run, int k,
                      const std::function<void(const std::string& root)>& edit);

// For k = 1, 2, ...: copies `startBoard` into a fresh temporary directory,
// runs `run` there with `edit` right after its k-th change and hands the
// board after the run to `check`; ends with the first run that makes fewer
// than k changes (its edit never made). Gives how many runs were checked.
int everyPointEdited(const std::string& startBoard, const ProgramRun& run,
                     const std::function<void(const std::string& root)>& edit,
                     const LivingCheck& check, int mostChanges = 2000);

// The change number of the first write of `length` bytes or more that
// covers byte `offset` of a file whose path ends in `name`; 0 when none.
int changeWriting(const std::vector<FileOp>& ops, const std::string& name, int64_t offset);

}  // namespace harrowix::testkit
