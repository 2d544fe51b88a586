#include "weeding/program_shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>

#include "support/doubles.h"
#include "weeding/run_progress.h"

namespace harrowix {
namespace {

const CalendarDate kToday{2026, 3, 15};

// An allocation that fails anywhere in a body is a stop of the program's own:
// exit status 1, nothing on standard output, one line on standard error that
// says so and what had been done, as every stop's line does.
TEST(ProgramShellTest, AFailedAllocationIsAStopWithItsOwnLine) {
  const Program harrowix{"harrowix", runProgress};
  const Program report{"harrowix-report", runProgress, true};
  const std::string line = ": out of memory: the system refused an allocation";
  struct Case {
    const Program* program;
    size_t done;
    std::string err;
  };
  const Case cases[] = {
      {&harrowix, 0, "harrowix" + line + "\n"},
      {&harrowix, 2,
       "harrowix" + line +
           "; 2 users had been weeded before the stop; harrowix-undo puts them back\n"},
      {&report, 0, "harrowix-report" + line + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    StringOutput out;
    StringOutput err;
    FixedClock clock(kToday);
    ScriptedKeys keys("");
    ProgramWorld world{posixEnv(), clock, out, keys, &err};
    ProgramShell shell(*c.program, world);
    const int status = shell.run([]() -> int { throw std::bad_alloc(); },
                                 [&c](StopOp op) { return c.program->progress(op, c.done); });
    EXPECT_EQ(status, kStopped);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), c.err);
  }
}

// Only the lock of users.dat that another process holds is 75, the "try
// again later" status; a lock call that fails for a reason of its own, and
// any other stop on users.dat, is a stop as every other.
TEST(ProgramShellTest, OnlyALockHeldElsewhereIsStatus75) {
  const Program harrowix{"harrowix", runProgress};
  struct Case {
    StopKind kind;
    int error;
    int status;
  };
  const Case cases[] = {
      {{StopFile::kUsers, StopOp::kLock}, EWOULDBLOCK, kBoardBusy},
      {{StopFile::kUsers, StopOp::kLock}, ENOLCK, kStopped},
      {{StopFile::kUsers, StopOp::kOpen}, EWOULDBLOCK, kStopped},
      {{StopFile::kIndex, StopOp::kRead}, EIO, kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    StringOutput out;
    StringOutput err;
    FixedClock clock(kToday);
    ScriptedKeys keys("");
    ProgramWorld world{posixEnv(), clock, out, keys, &err};
    ProgramShell shell(harrowix, world);
    const int status = shell.run([&c]() -> int { fatalStop(c.kind, "users.dat", c.error); });
    EXPECT_EQ(status, c.status);
    EXPECT_NE(err.text(), "");
  }
}

}  // namespace
}  // namespace harrowix
