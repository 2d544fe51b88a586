#include "support/cut_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>

#include "bbsfiles/journal_format.h"
#include "bbsfiles/undo_journal.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {

namespace {

// A path without a slash is its own name: "DATA/users.tmp" gives "users.tmp", and "users.tmp"
// gives itself.
std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing log reads as empty text, so a board that had no log yet puts no demand on the bytes a
// later log starts with.
std::string logOf(const std::string& root, const std::string& logPath) {
  const std::string path = root + "/" + logPath;
  return fileExists(path) ? readText(path) : "";
}

// The lines of a log text, each without its line feed; empty ones left out.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline takes off only the line feed, so a blank line of a CRLF log arrives as a lone "\r".
    // Other lines keep their carriage return.
    if (!line.empty() && line != "\r") lines.push_back(line);
  }
  return lines;
}

// Control bytes (the log's colour codes) as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  // The unsigned type matters: as a negative char, a byte from 128 up would index outside the
  // digits below.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
      continue;
    }
    const char* digits = "0123456789abcdef";
    // The high four bits give the first digit and the low four the second: byte 27 has 1 and 11
    // and becomes \x1b.
    out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
  }
  return out;
}

// The exit status of a run that should have ended with 0, or why it did not.
std::string statusProblem(const char* what, const CutOutcome& outcome) {
  if (outcome.signal == 0 && outcome.status == 0) return "";
  std::ostringstream text;
  text << what;
  if (outcome.signal != 0)
    text << " ended by signal " << outcome.signal << (outcome.timedOut ? " (timed out)" : "");
  else
    text << " exit " << outcome.status;
  // The last output line and the first error line are enough for a one-line message, such as: undo
  // exit 1 ("Nothing left to undo."). undoAfterEveryCut also compares this text between two undo
  // runs, so anything that differs from run to run, like the path of a temporary copy, would break
  // that match.
  const std::vector<std::string> out = linesOf(outcome.out);
  if (!out.empty()) text << " (\"" << printable(out.back()) << "\")";
  const std::vector<std::string> err = linesOf(outcome.err);
  if (!err.empty()) text << " [" << printable(err.front()) << "]";
  return text.str();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : "; ") + part;
  return text;
}

// The entries of `entries` that the log at `logPath` under `root` lacks.
std::vector<std::string> missingEntries(const std::string& root, const std::string& logPath,
                                        const std::vector<std::string>& entries) {
  std::vector<std::string> problems;
  const std::vector<std::string> logged = linesOf(logOf(root, logPath));
  for (const std::string& entry : entries) {
    if (std::find(logged.begin(), logged.end(), entry) == logged.end())
      problems.push_back(logPath + " lacks the entry \"" + printable(entry) + "\"");
  }
  return problems;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A cut without problems adds no entry, so an empty failure list means that no cut handed to this
// function had a problem.
void noteFailure(const Cut& cut, const std::vector<std::string>& problems, CutCheckResult* result) {
  if (problems.empty()) return;
  result->failures.push_back(CutFailure{cut.k, cut.change, joined(problems)});
}

}  // namespace

ProgramRun undoOn(const CalendarDate& date) {
  ProgramRun undo;
  undo.program = Program::kUndo;
  undo.args = {"--yes"};
  undo.date = date;
  return undo;
}

std::string describe(const CutFailure& failure) {
  return "cut " + std::to_string(failure.k) + " after " + describe(failure.change) + ": " +
         failure.what;
}

std::string describe(const CutCheckResult& result) {
  std::string text;
  for (const CutFailure& failure : result.failures)
    text += describe(failure) + "\n";
  return text;
}

// The log is matched by its whole relative path, the journal and the temporaries by base name in
// whatever directory they lie. A file called Harrowix.UNT is therefore kept and shows up as a
// difference.
BoardTree boardTree(const std::string& root, const std::string& logPath) {
  BoardTree files = readTree(root);
  for (auto file = files.begin(); file != files.end();) {
    const std::string name = baseName(file->first);
    const bool skip = file->first == logPath || name == "Harrowix.UND" || name == "users.tmp" ||
                      name == "Harrowix.NEW";
    // erase returns the iterator after the removed file; stepping on from the erased one would be
    // undefined.
    file = skip ? files.erase(file) : std::next(file);
  }
  return files;
}

// Two passes are needed: the first walks the expected files and finds missing and changed ones,
// the second finds files only the actual board has. Each pass goes in path order, so leftovers
// come last, and the tests rely on that order.
std::vector<std::string> boardDifferences(const BoardTree& actual, const BoardTree& expected) {
  std::vector<std::string> differences;
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      differences.push_back(path + " missing");
      continue;
    }
    const ::testing::AssertionResult same = sameBytes(found->second, bytes);
    if (!same) differences.push_back(path + " differs: " + same.message());
  }
  for (const auto& [path, bytes] : actual) {
    if (!expected.count(path))
      differences.push_back(path + " left behind (" + std::to_string(bytes.size()) + " bytes)");
  }
  return differences;
}

namespace {

// The serial of the newest run of the undo journal under `root`, 0 when
// there is none. A run that prunes the journal changes its bytes before it
// journals anything of its own, so the runs tell what the bytes cannot.
uint32_t newestRunIn(const std::string& root) {
  for (const auto& [path, bytes] : readTree(root)) {
    if (baseName(path) == "Harrowix.UND")
      return readJournal(posixEnv(), root + "/" + path).lastSerial();
  }
  return 0;
}

// The board as one uncut undo leaves a copy of a board, and what was wrong
// with its exit status (empty for 0; "Nothing left to undo." when the board
// had no run to undo).
struct UndoneBoard {
  BoardTree tree;
  std::string status;
};

// The undo works on its own copy, so `board` stays as it was for the cuts that follow, and the
// tree is returned as bytes in memory.
UndoneBoard undoneOnce(const std::string& board, const CalendarDate& date,
                       const std::string& logPath) {
  TempDir copy;
  copyTree(board, copy.path());
  const std::string status = statusProblem("undo", runWithCut(copy.path(), undoOn(date), 0));
  return {boardTree(copy.path(), logPath), status};
}

// After each cut of `run` on a copy of `startBoard`, an undo on `date` must
// exit 0 and leave every file as in `beforeBoard`, whose log may only grow.
// A cut after `lastChange`, the last change `run` makes, left `run` whole:
// there the board must be so without an undo. With `nothingJournalled`, a
// cut before `run` journalled anything leaves the journal's latest run the
// one before it: the undo undoes that one (or finds nothing to undo), and
// the board and the exit status must be as `nothingJournalled` says.
CutCheckResult undoAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                 const std::string& beforeBoard, const CalendarDate& date,
                                 const std::string& logPath, int lastChange,
                                 const std::function<UndoneBoard()>& nothingJournalled = {},
                                 const PowerCut& power = PowerCut::none()) {
  const BoardTree before = boardTree(beforeBoard, logPath);
  const std::string logBefore = logOf(beforeBoard, logPath);
  const uint32_t newestBefore = newestRunIn(startBoard);
  std::optional<UndoneBoard> previousUndone;
  const ProgramRun undo = undoOn(date);
  CutCheckResult result;
  result.cuts = everyPrefix(
                    startBoard, run,
                    [&](const std::string& board, const Cut& cut) {
                      const UndoneBoard* previous = nullptr;
                      if (nothingJournalled && newestRunIn(board) == newestBefore) {
                        if (!previousUndone) previousUndone = nothingJournalled();
                        previous = &*previousUndone;
                      }
                      std::string status;
                      if (cut.k != lastChange)
                        status = statusProblem("undo", runWithCut(board, undo, 0));
                      if (previous && status == previous->status) status.clear();
                      std::vector<std::string> problems = boardDifferences(
                          boardTree(board, logPath), previous ? previous->tree : before);
                      if (!status.empty()) problems.insert(problems.begin(), status);
                      if (logOf(board, logPath).compare(0, logBefore.size(), logBefore) != 0)
                        problems.push_back(logPath + " lost bytes it held before the run");
                      noteFailure(cut, problems, &result);
                    },
                    2000, power)
                    .cuts;
  return result;
}

}  // namespace

CutCheckResult checkUndoAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                      const std::string& logPath, const PowerCut& power) {
  return undoAfterEveryCut(
      startBoard, run, startBoard, run.date, logPath, 0,
      [&] { return undoneOnce(startBoard, run.date, logPath); }, power);
}

CutCheckResult checkUndoAfterEveryUndoCut(const std::string& beforeBoard, const ProgramRun& run,
                                          const std::string& logPath) {
  TempDir afterRun;
  copyTree(beforeBoard, afterRun.path());
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns a result.
  EXPECT_EQ(statusProblem("the run", runWithCut(afterRun.path(), run, 0)), "");
  TempDir undone;
  copyTree(afterRun.path(), undone.path());
  // A trial undo on a separate copy counts the changes. If it makes 9, cuts 1 to 8 get a second
  // undo and cut 9 is compared as it stands. This relies on the undo making the same changes each
  // time.
  const int lastChange = runWithCut(undone.path(), undoOn(run.date), 0).changes();
  return undoAfterEveryCut(afterRun.path(), undoOn(run.date), beforeBoard, run.date, logPath,
                           lastChange);
}

CutCheckResult checkRerunAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                       const ProgramRun& rerun, const std::string& logPath,
                                       const PowerCut& power) {
  return checkRerunAfterEveryCut(
      startBoard, run, [&rerun](const Cut&) { return rerun; }, logPath, power);
}

CutCheckResult checkRerunAfterEveryCut(const std::string& startBoard, const ProgramRun& run,
                                       const RerunFor& rerunFor, const std::string& logPath,
                                       const PowerCut& power) {
  const ExpectedEnd expected = completeRunOf(startBoard, run, logPath);
  EXPECT_EQ(expected.status, 0) << "the complete run";
  CutCheckResult result;
  result.cuts = everyPrefix(
                    startBoard, run,
                    [&](const std::string& board, const Cut& cut) {
                      const CutOutcome second = runWithCut(board, rerunFor(cut), 0);
                      std::vector<std::string> problems =
                          boardDifferences(boardTree(board, logPath), expected.board);
                      const std::string status = statusProblem("second run", second);
                      if (!status.empty()) problems.insert(problems.begin(), status);
                      append(problems, missingEntries(board, logPath, expected.entries));
                      noteFailure(cut, problems, &result);
                    },
                    2000, power)
                    .cuts;
  return result;
}

ExpectedEnd completeRunOf(const std::string& startBoard, const ProgramRun& run,
                          const std::string& logPath) {
  TempDir complete;
  copyTree(startBoard, complete.path());
  ExpectedEnd end;
  const CutOutcome whole = runWithCut(complete.path(), run, 0);
  end.status = whole.status;
  end.board = boardTree(complete.path(), logPath);
  const std::string logBefore = logOf(startBoard, logPath);
  const std::string logAfter = logOf(complete.path(), logPath);
  end.entries = linesOf(logAfter.compare(0, logBefore.size(), logBefore) == 0
                            ? logAfter.substr(logBefore.size())
                            : logAfter);
  return end;
}

CutCheckResult checkEveryCutChangedByTheBbs(const std::string& startBoard, const ProgramRun& run,
                                            const ProgramRun& next, const BbsAfterCut& bbs,
                                            const std::string& logPath) {
  CutCheckResult result;
  result.cuts =
      everyPrefix(startBoard, run, [&](const std::string& board, const Cut& cut) {
        const std::optional<ExpectedEnd> expected = bbs.expect(board, cut);
        if (!expected) return;
        bbs.change(board);
        const CutOutcome after = runWithCut(board, next, 0);
        std::vector<std::string> problems =
            boardDifferences(boardTree(board, logPath), expected->board);
        if (after.signal != 0 || after.status != expected->status) {
          problems.insert(problems.begin(), "exit " + std::to_string(after.status) + ", not " +
                                                std::to_string(expected->status) + " [" +
                                                printable(after.err) + "]");
        }
        append(problems, missingEntries(board, logPath, expected->entries));
        noteFailure(cut, problems, &result);
      }).cuts;
  return result;
}

namespace {

// Whether the write `ops[at]` is on the disk after the cut: `power` keeps
// it unless it loses the writes of its file and no flush of the file
// followed the write.
bool keptByTheCut(const std::vector<FileOp>& ops, size_t at, const PowerCut& power) {
  if (!power.loses || (!power.file.empty() && baseName(ops[at].path) != power.file)) return true;
  for (size_t i = at + 1; i < ops.size(); ++i) {
    if (ops[i].kind == FileOpKind::kSync && ops[i].path == ops[at].path && !ops[i].failed)
      return true;
  }
  return false;
}

// How many users the cut run had begun, as the disk shows them after `power`:
// a user's start (its journal write that holds record 12, or in ask mode its
// user record with record 12) and, after it, one of its changes or its
// record 10, both kept.
size_t usersBegun(const Cut& cut, const PowerCut& power) {
  size_t begun = 0;
  bool started = false, startKept = false, made = false;
  const std::vector<FileOp>& ops = cut.operations;
  for (size_t i = 0; i < ops.size(); ++i) {
    const FileOp& op = ops[i];
    if (op.kind != FileOpKind::kWrite || op.change == 0) continue;
    const bool journal = baseName(op.path) == "Harrowix.UND";
    if (journal && (op.firstByte == kUserBegunRecord || op.firstByte == kUserRecord)) {
      begun += started && startKept && made;
      started = true;
      startKept = keptByTheCut(ops, i, power);
      made = false;
    } else if (!journal || op.firstByte == kUserDoneRecord) {
      made = made || keptByTheCut(ops, i, power);
    }
  }
  return begun + (started && startKept && made);
}

}  // namespace

RerunFor answersOfTheUsersNotBegun(const ProgramRun& run, const std::vector<std::string>& answers,
                                   const PowerCut& power) {
  return [run, answers, power](const Cut& cut) {
    ProgramRun second = run;
    second.keys.clear();
    for (size_t i = usersBegun(cut, power); i < answers.size(); ++i)
      second.keys += answers[i];
    return second;
  };
}

namespace {

// The most undos the finishing check makes: the run cut, the finishing run
// cut, and the one that finds nothing left.
constexpr int kMostUndos = 4;

// `harrowix-undo --yes` on `board` until it finds nothing left to undo;
// what went wrong, empty when nothing did.
std::string undoAll(const std::string& board, const CalendarDate& date) {
  for (int undos = 1; undos <= kMostUndos; ++undos) {
    const CutOutcome undo = runWithCut(board, undoOn(date), 0);
    if (undo.out.find("Nothing left to undo.") != std::string::npos) return "";
    const std::string status = statusProblem(("undo " + std::to_string(undos)).c_str(), undo);
    if (!status.empty()) return status;
  }
  return "still a run to undo after " + std::to_string(kMostUndos) + " undos";
}

}  // namespace

CutCheckResult checkEveryCutOfTheFinishing(const std::string& startBoard,
                                           const std::string& cutBoard, const ProgramRun& run,
                                           const std::string& logPath) {
  const ExpectedEnd expected = completeRunOf(startBoard, run, logPath);
  EXPECT_EQ(expected.status, 0) << "the complete run";
  const BoardTree before = boardTree(startBoard, logPath);
  const std::string logBefore = logOf(startBoard, logPath);
  CutCheckResult result;
  result.cuts =
      everyPrefix(cutBoard, run, [&](const std::string& board, const Cut& cut) {
        TempDir third;
        copyTree(board, third.path());
        std::vector<std::string> problems;
        const std::string status = statusProblem("third run", runWithCut(third.path(), run, 0));
        if (!status.empty()) problems.push_back(status);
        append(problems, boardDifferences(boardTree(third.path(), logPath), expected.board));
        append(problems, missingEntries(third.path(), logPath, expected.entries));
        const std::string undone = undoAll(board, run.date);
        if (!undone.empty()) problems.push_back(undone);
        for (const std::string& d : boardDifferences(boardTree(board, logPath), before))
          problems.push_back("after the undos: " + d);
        if (logOf(board, logPath).compare(0, logBefore.size(), logBefore) != 0)
          problems.push_back(logPath + " lost bytes it held before the first run");
        noteFailure(cut, problems, &result);
      }).cuts;
  return result;
}

}  // namespace harrowix::testkit
