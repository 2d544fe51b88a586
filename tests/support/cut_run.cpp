/*
 * Forks a child that runs the program body through a CutEnv, waits for its end and builds a
 * CutOutcome from its wait status and the files it left in a scratch directory. Ops arrive through
 * a record file written as they happen, so they survive a kill; output is written only after the
 * body returns or throws, so a cut child leaves none. A pipe held open by the child tells the
 * parent when it has ended. everyPrefix repeats this on fresh copies of a board, one change
 * further each time, until a run ends uncut.
 */
#include "support/cut_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "console/interrupts.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {

namespace {

// The one place that calls a program's body.
InProcessResult runProgram(const std::string& directory, const ProgramRun& run, Env& env) {
  if (run.program == Program::kUndo)
    return runUndoInProcess(directory, run.args, run.date, run.keys, env);
  return runInProcess(directory, run.args, run.date, run.keys, env);
}

// The child's side: the run, then its output into the scratch files. It
// never returns, so nothing of the test's process runs in the child.
[[noreturn]] void runChild(const std::string& directory, const ProgramRun& run, int cutAfter,
                           CutAction action, const PowerCut& power, int recordFd,
                           const std::string& scratch) {
  // Replaced only when the body returns, so either catch below leaves kChildThrew as the exit
  // status.
  int status = kChildThrew;
  std::string out, err;
  try {
    // Needed before the first change, since SIGINT by default ends a process. Installed in the
    // child, they leave the test's own process as it was.
    if (action == CutAction::kInterrupt) installInterruptHandlers();
    CutEnv env(cutAfter, posixEnv(), recordFd, action, power);
    InProcessResult result = runProgram(directory, run, env);
    status = result.status;
    out = std::move(result.out);
    err = std::move(result.err);
  } catch (const std::exception& e) {
    err = std::string("the child threw: ") + e.what();
  } catch (...) {
    err = "the child threw";
  }
  // An exception must not leave this function, or the child would go on in the test's code. A file
  // that could not be written reads as empty through textOr.
  try {
    writeText(scratch + "/out", out);
    writeText(scratch + "/err", err);
  } catch (...) {
  }
  ::_exit(status);
}

// Waits until the child has closed its end of `alive` (it has ended) or the
// deadline has passed.
bool waitForEnd(int alive) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, with the time left worked out anew each round, so that interrupted polls do not
  // lengthen the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStateWaitMillis);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond left rounds to 0 and counts as passed. This also keeps a negative
    // timeout, which means no limit, from poll.
    if (left.count() <= 0) return false;
    pollfd fd{alive, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte;
    // The child writes nothing to the pipe, so poll wakes when the write end closes and read
    // returns 0.
    if (::read(alive, &byte, 1) <= 0) return true;
  }
}

std::string textOr(const std::string& path, const std::string& otherwise) {
  return fileExists(path) ? readText(path) : otherwise;
}

}  // namespace

int CutOutcome::changes() const {
  const FileOp* last = lastChange();
  return last ? last->change : 0;
}

const FileOp* CutOutcome::lastChange() const {
  // Searched from the end, since syncs, failed opens and the like carry change 0 and may follow
  // the last change: numbers 1, 2, 0 give 2. The pointer is into `operations` and holds only while
  // that vector is unchanged.
  for (auto op = operations.rbegin(); op != operations.rend(); ++op) {
    if (op->change > 0) return &*op;
  }
  return nullptr;
}

namespace {

CutOutcome runInChild(const std::string& directory, const ProgramRun& run, int cutAfter,
                      CutAction action, const PowerCut& power = PowerCut::none()) {
  TempDir scratch;
  const std::string recordPath = scratch / "operations";
  const int recordFd = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The system closes the child's write end however it dies, also by SIGKILL. The parent must
  // close its own copy after the fork, or the read end would never report the end.
  int alive[2];
  if (recordFd < 0 || ::pipe2(alive, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the child's record");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(alive[0]);
    runChild(directory, run, cutAfter, action, power, recordFd, scratch.path());
  }
  ::close(alive[1]);
  ::close(recordFd);
  CutOutcome outcome;
  outcome.timedOut = !waitForEnd(alive[0]);
  ::close(alive[0]);
  // Without this the waitpid below could block for good. The pid is still the child's, because it
  // has not been waited for yet.
  if (outcome.timedOut) ::kill(pid, SIGKILL);
  int wait = 0;
  while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(wait)) outcome.signal = WTERMSIG(wait);
  if (WIFEXITED(wait)) outcome.status = WEXITSTATUS(wait);
  // Read only after waitpid, when the child can add no more lines.
  outcome.operations = decodeFileOps(readText(recordPath));
  outcome.out = textOr(scratch / "out", "");
  outcome.err = textOr(scratch / "err", "");
  return outcome;
}

}  // namespace

CutOutcome runWithCut(const std::string& directory, const ProgramRun& run, int cutAfter,
                      const PowerCut& power) {
  return runInChild(directory, run, cutAfter, CutAction::kKill, power);
}

CutOutcome runWithInterrupt(const std::string& directory, const ProgramRun& run,
                            int interruptAfter) {
  return runInChild(directory, run, interruptAfter, CutAction::kInterrupt);
}

void copyTree(const std::string& from, const std::string& to) {
  struct stat st;
  // lstat does not follow links, so a link is copied as a link and not as what it points to.
  if (::lstat(from.c_str(), &st) != 0) throw std::runtime_error("cannot copy " + from);
  if (S_ISLNK(st.st_mode)) {
    std::string link(static_cast<size_t>(st.st_size), '\0');
    // readlink adds no terminator and must fill exactly the size lstat gave; any other count is
    // taken as a failure.
    if (::readlink(from.c_str(), link.data(), link.size()) != st.st_size ||
        ::symlink(link.c_str(), to.c_str()) != 0)
      throw std::runtime_error("cannot copy the link " + from);
  } else if (S_ISDIR(st.st_mode)) {
    // An existing target is accepted, as when a tree is copied into a temporary directory already
    // made.
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + to);
    for (const std::string& name : namesIn(from))
      copyTree(from + "/" + name, to + "/" + name);
  } else {
    writeBytes(to, readBytes(from));
    ::chmod(to.c_str(), st.st_mode & 07777);
  }
}

PrefixSummary everyPrefix(const std::string& startBoard, const ProgramRun& run,
                          const CutCheck& check, int mostCuts, const PowerCut& power) {
  PrefixSummary summary;
  // A run of 3 changes is cut and checked at k = 1, 2 and 3; at k = 4 it ends by itself and
  // becomes `whole`, with `cuts` at 3.
  for (int k = 1;; ++k) {
    TempDir board;
    copyTree(startBoard, board.path());
    CutOutcome outcome = runWithCut(board.path(), run, k, power);
    if (!outcome.cut()) {
      EXPECT_EQ(outcome.signal, 0) << "at cut " << k << ": the child ended by signal "
                                   << outcome.signal << (outcome.timedOut ? " (timed out)" : "");
      EXPECT_NE(outcome.status, kChildThrew) << outcome.err;
      summary.whole = std::move(outcome);
      return summary;
    }
    // Tested after the run, so a program with exactly `mostCuts` changes passes: its next run ends
    // uncut and returns above.
    if (k > mostCuts) {
      ADD_FAILURE() << "more than " << mostCuts << " changes";
      return summary;
    }
    Cut cut;
    cut.k = k;
    // Copied before the move below, because `last` points into outcome.operations.
    if (const FileOp* last = outcome.lastChange()) cut.change = *last;
    cut.operations = std::move(outcome.operations);
    ++summary.cuts;
    // `board` lives only for this round, so `check` has to read what it needs from it before
    // returning.
    check(board.path(), cut);
  }
}

}  // namespace harrowix::testkit
