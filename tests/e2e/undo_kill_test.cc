// The built programs: a run killed at any moment and then undone leaves the
// board as before the run; on the sample board of make demo, a whole run and
// its undo leave every file the run changed as the demo wrote it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "support/files.h"
#include "support/process.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

using Tree = std::map<std::string, Bytes>;

int64_t sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Every file but the log and the journal (which only grow), users.tmp and
// Harrowix.NEW (which a run killed before their renames leaves behind).
Tree boardFiles(const std::string& root) {
  Tree files = readTree(root);
  for (auto f = files.begin(); f != files.end();) {
    const std::string& p = f->first;
    const bool skip = p.find("SYSOP.LOG") != std::string::npos ||
                      p.find("Harrowix.UND") != std::string::npos || p == "users.tmp" ||
                      p.find("Harrowix.NEW") != std::string::npos;
    f = skip ? files.erase(f) : std::next(f);
  }
  return files;
}

void expectSameTree(const Tree& actual, const Tree& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [path, bytes] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(actual.count(path));
    EXPECT_TRUE(sameBytes(actual.at(path), bytes));
  }
}

// 400 users past the threshold, each with mail and a short message, so the
// journal grows in many steps while the run goes on.
BoardBuilder killBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/");
  board.userCount(410);
  board.lastRun(std::string("15000"));
  for (int i = 0; i < 400; ++i) {
    const int16_t n =
        board.addUser(makeUser("OLD" + std::to_string(i), storedDaysBefore(today, 200 + i % 50)));
    board.addMail({n, static_cast<int16_t>(n % 7 == 0 ? n - 1 : 405)});
    if (i % 3 == 0) board.addShortMessage({n, "hello " + std::to_string(i)});
  }
  for (int i = 0; i < 8; ++i)
    board.addUser(makeUser("NEW" + std::to_string(i), storedDaysBefore(today, 3)));
  board.indexAllUsers();
  board.trailingBytes("users.idx", 5);
  return board;
}

// The moments: when the journal has grown past a share of what a whole run
// writes to it; the property holds whatever the run reached when the signal
// lands.
TEST(UndoKillTest, ARunKilledAtAnyMomentAndUndoneLeavesTheBoardAsBefore) {
  const CalendarDate today = SystemClock().localDate();
  int64_t wholeJournal = 0;
  {
    TempDir probe;
    killBoard(today).write(probe.path());
    ASSERT_EQ(runHarrowixProcess({"180", "/Y"}, probe.path()).status, 0);
    wholeJournal = sizeOf(probe / "DATA/Harrowix.UND");
    ASSERT_GT(wholeJournal, 0);
  }
  constexpr int kMoments = 16;
  for (int moment = 0; moment < kMoments; ++moment) {
    SCOPED_TRACE(moment);
    TempDir dir;
    killBoard(today).write(dir.path());
    const Tree before = boardFiles(dir.path());
    // The pass writes about the first 40% of the journal, the index drops
    // most of the rest: twelve moments in the pass, the others after it, the
    // first before the journal exists and the last after the run's end.
    const int64_t threshold = moment == 0 ? -1
                              : moment < 12
                                  ? wholeJournal * 4 * moment / 120
                                  : wholeJournal * 4 / 10 + wholeJournal * 6 * (moment - 11) / 40;
    const std::string journal = dir / "DATA/Harrowix.UND";
    auto run = spawnHarrowix({"180", "/Y"}, dir.path());
    ASSERT_TRUE(run->waitUntilUnread([&] { return run->ended() || sizeOf(journal) >= threshold; }));
    run->signal(SIGKILL);
    run->wait();

    const ProcessResult undo = runProcess(HARROWIX_UNDO_BINARY, {"--yes"}, dir.path());
    // A run killed before its journal's first record was whole changed
    // nothing to undo.
    if (undo.status != 0) {
      EXPECT_EQ(undo.status, 1);
      EXPECT_EQ(undo.out, "Nothing left to undo.\n");
    }
    expectSameTree(boardFiles(dir.path()), before);
  }
}

// A signal ends the undo between users (or, at the question, counts as N);
// a second undo finishes the rest.
TEST(UndoKillTest, AnUndoEndedByASignalIsFinishedByASecondUndo) {
  const CalendarDate today = SystemClock().localDate();
  TempDir dir;
  killBoard(today).write(dir.path());
  const Tree before = boardFiles(dir.path());
  ASSERT_EQ(runHarrowixProcess({"180", "/Y"}, dir.path()).status, 0);

  auto undo = spawnUndo({}, dir.path());
  ASSERT_TRUE(undo->waitForOutput("Undo this run? [y/N] "));
  // Once the undo has put some users back.
  const std::string journal = dir / "DATA/Harrowix.UND";
  const int64_t journalAfterRun = sizeOf(journal);
  undo->send("y");
  ASSERT_TRUE(undo->waitUntilUnread(
      [&] { return undo->ended() || sizeOf(journal) > journalAfterRun + 200; }));
  undo->signal(SIGINT);
  const int first = undo->wait();
  if (first == 1 && undo->output().find("Interrupted!") != std::string::npos) {
    EXPECT_NE(undo->errors().find("harrowix-undo: interrupted by SIGINT after "), std::string::npos)
        << undo->errors();
    // The index and the count agree with the users put back so far.
    const Bytes users = readBytes(dir / "DATA/users.dat");
    int64_t back = 0;
    for (int16_t n = 2; n < 402; ++n)
      back += (users[userOffset(n) + user::kStatusFlags] & user::kDeletedBit) == 0 ? 1 : 0;
    EXPECT_GT(back, 0);
    EXPECT_LT(back, 400);
    EXPECT_EQ(userCountOf(readBytes(dir / "Vellomar.dat")), 10 + back);
    EXPECT_EQ(static_cast<int64_t>(readBytes(dir / "DATA/users.idx").size()),
              (8 + back) * static_cast<int64_t>(userindex::kRecordSize));
  }
  const ProcessResult second = runProcess(HARROWIX_UNDO_BINARY, {"--yes"}, dir.path());

  if (first == 0) {
    EXPECT_EQ(second.out, "Nothing left to undo.\n");
  } else {
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second.status, 0) << second.out;
  }
  expectSameTree(boardFiles(dir.path()), before);
}

// make demo's board, harrowix 180 /Y, harrowix-undo --yes. The board's dates
// are written relative to today: when the date changes meanwhile, once more.
TEST(UndoKillTest, TheDemoBoardAfterARunAndItsUndoIsAsTheDemoWroteIt) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CalendarDate day = SystemClock().localDate();
    TempDir dir;
    const std::string board = dir / "demo";
    ASSERT_EQ(runProcess(SAMPLE_BOARD_BINARY, {board}, dir.path()).status, 0);
    const Tree written = boardFiles(board);
    const ProcessResult run = runHarrowixProcess({"180", "/Y"}, board);
    ASSERT_EQ(run.status, 0) << run.out;
    const Tree afterRun = boardFiles(board);
    const ProcessResult undo = runProcess(HARROWIX_UNDO_BINARY, {"--yes"}, board);
    const ProcessResult list = runProcess(HARROWIX_UNDO_BINARY, {"--list"}, board);
    const CalendarDate now = SystemClock().localDate();
    if (attempt == 0 && (now.day != day.day || now.month != day.month || now.year != day.year))
      continue;

    size_t changed = 0;
    for (const auto& [path, bytes] : written)
      changed += afterRun.at(path) != bytes ? 1 : 0;
    // Vellomar.dat, users.dat, users.idx, email.hdr, shortmsg.dat, Harrowix.DAT.
    EXPECT_EQ(changed, 6u);
    EXPECT_EQ(undo.status, 0) << undo.out;
    expectSameTree(boardFiles(board), written);
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("harrowix 180 /Y: 12 users weeded, 0 protected; undone\n"),
              std::string::npos)
        << list.out;
    break;
  }
}

}  // namespace
}  // namespace harrowix::testkit
