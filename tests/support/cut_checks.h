// What must hold after every cut of a run (see cut_run.h): an undo puts the
// board back as before the run, and a plain second run leaves the board as
// one complete run leaves it. The checks collect what failed at which cut,
// so a test can show every failing prefix at once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cut_run.h"
#include "support/files.h"

namespace harrowix::testkit {

struct CutFailure {
  int k = 0;
  FileOp change;     // the change the run was cut after
  std::string what;  // the exit status and the files that differ
};

struct CutCheckResult {
  int cuts = 0;
  std::vector<CutFailure> failures;
};

// harrowix-undo --yes on `date`.
ProgramRun undoOn(const CalendarDate& date);

// "cut 7 after write DATA/users.dat at 512+256: ...".
std::string describe(const CutFailure& failure);
// One line per failure.
std::string describe(const CutCheckResult& result);

// A board's files by their path relative to its root, without the log at
// `logPath` (relative to the root), the undo journal Harrowix.UND and the
// temporaries users.tmp and Harrowix.NEW, which a run may leave and the
// next one reuses.
using BoardTree = std::map<std::string, Bytes>;
BoardTree boardTree(const std::string& root, const std::string& logPath);
// What differs between two boards' trees, one text per file; empty when
// none does.
std::vector<std::string> boardDifferences(const BoardTree& actual, const BoardTree& expected);

// After each cut of `run` on a copy of `startBoard`, `harrowix-undo --yes`
// (uncut, on `run`'s date) must exit 0 and leave every file as before the
// run; the log at `logPath` may only have grown. A cut before the run
// journalled anything (nothing of it is on the board) leaves the run before
// it the latest in the journal: the undo then undoes that one, and the board
// must be as one undo leaves `startBoard`. Each cut loses what `power` says
// of the writes the run had not flushed, as a power failure would.
CutCheckResult checkUndoAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                      const std::string& logPath,
                                      const PowerCut& power = PowerCut::none());

// After a complete `run` on a copy of `beforeBoard`, each cut of
// `harrowix-undo --yes` in turn, then `harrowix-undo --yes` again (uncut),
// must exit 0 and leave every file as in `beforeBoard`, whose log may only
// have grown. A cut after the undo's last change left the undo whole: there
// the board must be so without a second undo, which would undo an older run.
CutCheckResult checkUndoAfterEveryUndoCut(const std::string& beforeBoard, const ProgramRun& run,
                                          const std::string& logPath);

// After each cut of `run` on a copy of `startBoard`, `rerun` must exit 0
// and leave every file as one complete `run` leaves it; the log at `logPath`
// must hold each line the complete run added to it. Each cut loses what
// `power` says, as above.
CutCheckResult checkRerunAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                       const ProgramRun& rerun, const std::string& logPath,
                                       const PowerCut& power = PowerCut::none());
// The same with the second run made for each cut: its answers depend on
// what the cut run had decided.
using RerunFor = std::function<ProgramRun(const Cut& cut)>;
CutCheckResult checkRerunAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                       const RerunFor& rerunFor, const std::string& logPath,
                                       const PowerCut& power = PowerCut::none());

// The second run of a run in ask mode whose operator gives `answers`, one
// string per user asked: it asks only the users the cut run had not begun,
// and gets their answers. A user is begun once a change of it follows the
// journal write that holds its record 12 (in ask mode with its user record,
// flushed before the change), each of them still on the disk after a cut
// that loses what `power` says: where the cut lost all the user's changes,
// the next run asks it again.
RerunFor answersOfTheUsersNotBegun(const ProgramRun& run, const std::vector<std::string>& answers,
                                   const PowerCut& power = PowerCut::none());

// What a run must leave: the board's files, the exit status, and the log
// lines it must hold (each, anywhere in the log at the run's `logPath`).
struct ExpectedEnd {
  BoardTree board;
  int status = 0;
  std::vector<std::string> entries;
};
// How one complete `run` leaves a copy of `startBoard`.
ExpectedEnd completeRunOf(const std::string& startBoard, const ProgramRun& run,
                          const std::string& logPath);

// A change the BBS makes to a cut board before the next program runs, and
// what that program must then leave; nullopt when the change does not apply
// to this cut (the board as the cut left it is given, before the change).
struct BbsAfterCut {
  std::function<void(const std::string& board)> change;
  std::function<std::optional<ExpectedEnd>(const std::string& board, const Cut& cut)> expect;
};

// After each cut of `run` on a copy of `startBoard`, the BBS's change where
// it applies, then `next` (a rerun or an undo): the board, the status and
// the log must be as the change's `expect` says.
CutCheckResult checkEveryCutChangedByTheBbs(const std::string& startBoard, const ProgramRun& run,
                                            const ProgramRun& next, const BbsAfterCut& bbs,
                                            const std::string& logPath);

// A run cut short, then the finishing run itself cut: `cutBoard` is a board
// that a cut of `run` left, `startBoard` that board before `run`. After each
// cut of a second `run` on a copy of `cutBoard`, a third `run` must exit 0
// and leave every file as one complete `run` leaves `startBoard` (the log
// holding each of its entries); and `harrowix-undo --yes` repeated until it
// says there is nothing left to undo (at most one more time than there are
// runs in the journal, each exiting 0 until then) must leave every file as
// in `startBoard`, whose log may only have grown.
CutCheckResult checkEveryCutOfTheFinishing(const std::string& startBoard,
                                           const std::string& cutBoard, const ProgramRun& run,
                                           const std::string& logPath);

}  // namespace harrowix::testkit
