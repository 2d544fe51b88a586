// harrowix-undo --list --json: the runs newest first, as a strict parser
// reads them, with what the list's lines say: weeded, protected, undone.
#include "undo/undo_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_check.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};

// A Python expression over the parsed document `d`: one line per run, each the printed list of its
// fields, so a JSON false shows as False and strings appear in quotes.
constexpr char kRuns[] =
    "'\\n'.join(str([r['serial'], r['day'], r['date_text'], r['date'], r['command'], "
    "r['threshold'], r['weeded'], r['protected'], r['stopped_before_end'], r['undo']]) "
    "for r in d['runs'])";

TEST(UndoJsonTest, TheRunsNewestFirstAndHowFarTheyWereUndone) {
  TempDir dir;
  BoardBuilder board;
  board.dataDirectory("data/");
  board.userCount(3);
  board.addUser(makeUser("ANN", storedDaysBefore(kToday, 5)));    // 2
  board.addUser(makeUser("BOB", storedDaysBefore(kToday, 400)));  // 3
  board.indexAllUsers();
  board.write(dir.path());
  // Threshold 180 weeds BOB at 400 days and keeps ANN at 5; the 9000 of the next run is above
  // both, so the list holds one run with a weeded user and one without.
  ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday).status, 0);
  // The quote mark in the log name ends up in the recorded command, where it must be escaped for
  // the parser to read the output at all.
  ASSERT_EQ(runInProcess(dir.path(), {"9000", "/L=W\"E.LOG"}, kLater).status, 0);

  const InProcessResult list = runUndoInProcess(dir.path(), {"--list", "--json"}, kLater);
  ASSERT_EQ(list.status, 0) << list.err;
  const ProcessResult runs = queryJson(list.out, kRuns);
  ASSERT_EQ(runs.status, 0) << runs.err << list.out;
  // The year in the date text counts from 1900, so 2026 shows as 126, while the other date field
  // has it in full.
  EXPECT_EQ(runs.out,
            "[2, 15049, '3/16/126', '2026-03-16', 'harrowix 9000 /L=W\"E.LOG', 9000, 0, 0, "
            "False, 'not_undone']\n"
            "[1, 15048, '3/15/126', '2026-03-15', 'harrowix 180', 180, 1, 0, False, "
            "'not_undone']\n");
  const ProcessResult head = queryJson(list.out, "[d['format'], d['journal'], d['exists']]");
  EXPECT_EQ(head.out, "[1, 'data/Harrowix.UND', True]\n") << head.err;

  // One undo takes back the newest run only, even though that run weeded nobody, so the first
  // entry changes and the older one stays as it was.
  ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater).status, 0);
  const InProcessResult after = runUndoInProcess(dir.path(), {"--list", "--json"}, kLater);
  const ProcessResult undone = queryJson(after.out, "[r['undo'] for r in d['runs']]");
  ASSERT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out, "['undone', 'not_undone']\n");
}

TEST(UndoJsonTest, NoJournalIsAnEmptyList) {
  TempDir dir;
  BoardBuilder board;
  board.addUser(makeUser("ANN", storedDaysBefore(kToday, 5)));
  board.indexAllUsers();
  board.write(dir.path());
  // No run was made on this board, so there is no journal yet; the list still succeeds.
  const InProcessResult list = runUndoInProcess(dir.path(), {"--list", "--json"}, kLater);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(queryJson(list.out, "[d['exists'], d['runs']]").out, "[False, []]\n");
}

TEST(UndoJsonTest, JsonNeedsTheList) {
  TempDir dir;
  const InProcessResult refused = runUndoInProcess(dir.path(), {"--json"}, kLater);
  EXPECT_EQ(refused.status, 1);
  // A directory without a board also ends with status 1, so only the message shows that the
  // arguments were what was refused.
  EXPECT_NE(refused.err.find("--json needs --list"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace harrowix::testkit
