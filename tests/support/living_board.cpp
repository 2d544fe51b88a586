/*
 * Replays one run with the board changed under it at ever later points. everyPointEdited hands
 * each k to runEditedAt, which has the env count changes and call the edit; a result whose k is 0
 * ends the loop. The operations kept in each result are what changeWriting searches.
 */
#include "support/living_board.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace harrowix::testkit {

LivingRun runEditedAt(const std::string& directory, const ProgramRun& run, int k,
                      const std::function<void(const std::string& root)>& edit) {
  CutEnv env(k, posixEnv(), -1, CutAction::kCall);
  env.callAtCut([&] { edit(directory); });
  LivingRun living;
  living.k = k;
  living.result = run.program == Program::kUndo
                      ? runUndoInProcess(directory, run.args, run.date, run.keys, env)
                      : runInProcess(directory, run.args, run.date, run.keys, env);
  living.operations = env.operations();
  // Too few changes mean the edit was never made: a run of 7 changes gives 0 at k = 8, and
  // everyPointEdited then returns 7.
  if (env.changes() < k) living.k = 0;
  return living;
}

int everyPointEdited(const std::string& startBoard, const ProgramRun& run,
                     const std::function<void(const std::string& root)>& edit,
                     const LivingCheck& check, int mostChanges) {
  for (int k = 1;; ++k) {
    if (k > mostChanges) {
      ADD_FAILURE() << "more than " << mostChanges << " changes";
      return k - 1;
    }
    TempDir board;
    copyTree(startBoard, board.path());
    const LivingRun living = runEditedAt(board.path(), run, k, edit);
    if (living.k == 0) return k - 1;
    check(board.path(), living);
  }
}

int changeWriting(const std::vector<FileOp>& ops, const std::string& name, int64_t offset) {
  for (const FileOp& op : ops) {
    const bool named = op.path.size() >= name.size() &&
                       op.path.compare(op.path.size() - name.size(), name.size(), name) == 0;
    // A write covers a half-open range: 10 bytes at offset 20 cover 20 to 29, not 30.
    if (op.kind == FileOpKind::kWrite && named && op.change > 0 && op.offset <= offset &&
        offset < op.offset + op.length)
      return op.change;
  }
  return 0;
}

}  // namespace harrowix::testkit
