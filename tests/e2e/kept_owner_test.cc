// The files a run or an undo replaces through a new file (users.idx,
// Harrowix.DAT, the journal's rewrite) keep their mode, owner and group
// whatever the umask of the one who runs it; a journal made new takes the
// umask's mode. Where the owner cannot be given, the program goes on, says
// so in one line on standard error, and leaves the board as it would have.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};

// CAROL #2 is kept, DAVE #3 is weeded; the last run was three days ago.
void writeBoard(const std::string& root, const CalendarDate& today) {
  BoardBuilder board = carolAndDaveBoard(today);
  board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/");
  board.write(root);
}

// A file replaced, with the mode it has before.
struct Replaced {
  const char* path;
  mode_t permissions;
  const char* temp;  // the new file it is replaced through
};

struct Case {
  const char* name;
  // What the board holds before the step, beyond writeBoard's files.
  std::function<void(const TempDir&)> arrange;
  bool undo;                       // the step is an undo of a run, else a run
  std::vector<Replaced> replaced;  // in the order the step replaces them
  // Files the step makes new, with the mode the umask gives them.
  std::vector<std::pair<const char*, mode_t>> made;
};

InProcessResult step(const Case& c, const TempDir& dir, Env& env) {
  if (c.undo) return runUndoInProcess(dir.path(), {"--yes"}, kToday, "", env);
  return runInProcess(dir.path(), {"180"}, kToday, "", env);
}

TEST(KeptOwnerTest, ReplacedFilesKeepTheirModeAndOwnerOrTheRunSaysSo) {
  const auto nothing = [](const TempDir&) {};
  const auto tornJournal = [](const TempDir& d) {
    const Bytes whole = journalOfOneRun();
    writeBytes(d / "DATA/Harrowix.UND", Bytes(whole.begin(), whole.end() - 3));
  };
  const auto aRun = [](const TempDir& d) {
    const InProcessResult run = runInProcess(d.path(), {"180"}, kToday);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  };
  const Case cases[] = {
      {"Harrowix.DAT and the index rebuild",
       nothing,
       false,
       {{"DATA/Harrowix.DAT", 0664, "Harrowix.NEW"}, {"DATA/users.idx", 0644, "users.tmp"}},
       {{"DATA/Harrowix.UND", 0600}}},
      {"the journal's rewrite",
       tornJournal,
       false,
       {{"DATA/Harrowix.UND", 0640, "Harrowix.UNT"}},
       {}},
      {"the undo's index and Harrowix.DAT",
       aRun,
       true,
       {{"DATA/users.idx", 0644, "users.tmp"}, {"DATA/Harrowix.DAT", 0664, "Harrowix.NEW"}},
       {}},
  };
  for (const Case& c : cases) {
    std::map<std::string, Bytes> keptBoard;
    std::string keptOut;
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (refused ? ", owner refused" : ""));
      TempDir dir;
      writeBoard(dir.path(), kToday);
      c.arrange(dir);
      for (const Replaced& r : c.replaced)
        setOwnership(dir / r.path, boardOwnership(r.permissions));
      FaultEnv env;
      if (refused) {
        for (const Replaced& r : c.replaced)
          env.add({FaultOp::kSetOwner, r.temp, 1, 0, EPERM});
      }
      const ScopedUmask mask(077);
      const Ownership fresh = newFileOwnership(dir / "DATA");

      const InProcessResult result = step(c, dir, env);

      EXPECT_EQ(result.status, 0) << result.out << result.err;
      std::string lines;
      for (const Replaced& r : c.replaced) {
        SCOPED_TRACE(r.path);
        const Ownership old = boardOwnership(r.permissions);
        const Ownership expected =
            refused ? Ownership{old.permissions, fresh.owner, fresh.group} : old;
        const Ownership now = ownershipOf(dir / r.path);
        EXPECT_TRUE(now == expected) << describe(now) << " instead of " << describe(expected);
        if (refused) {
          lines += std::string(c.undo ? "harrowix-undo: " : "harrowix: ") + r.path +
                   ": cannot keep owner " + std::to_string(old.owner) + ":" +
                   std::to_string(old.group) +
                   " (Operation not permitted); the new file is owned by " +
                   std::to_string(fresh.owner) + ":" + std::to_string(fresh.group) + "\n";
        }
      }
      EXPECT_EQ(result.err, lines);
      for (const auto& [path, permissions] : c.made) {
        const Ownership now = ownershipOf(dir / path);
        EXPECT_EQ(now.permissions, permissions) << path << ": " << describe(now);
      }
      // The board as the step leaves it whether the owner is kept or not.
      if (!refused) {
        keptBoard = readTree(dir.path());
        keptOut = result.out;
      } else {
        EXPECT_EQ(result.out, keptOut);
        EXPECT_TRUE(readTree(dir.path()) == keptBoard);
      }
    }
  }
}

// The built program keeps them too: its umask is the one it inherits.
TEST(KeptOwnerTest, TheBuiltProgramKeepsTheIndexsModeAndOwner) {
  TempDir dir;
  writeBoard(dir.path(), SystemClock().localDate());
  const Ownership old = boardOwnership(0644);
  setOwnership(dir / "DATA/users.idx", old);
  const Bytes index = readBytes(dir / "DATA/users.idx");
  Ended run{};
  {
    const ScopedUmask mask(077);
    run = runToEnd(spawnHarrowix({"180"}, dir.path()));
  }
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(readBytes(dir / "DATA/users.idx"), index) << "the index was rebuilt";
  const Ownership now = ownershipOf(dir / "DATA/users.idx");
  EXPECT_TRUE(now == old) << describe(now);
}

}  // namespace
}  // namespace harrowix::testkit
