/*
 * Sets up the boards the undo tests work on: two functions fill a BoardBuilder in memory, one
 * writes a board and puts real runs through it, and flipByte alters a file already on disk.
 * Inactivity is counted back from the `today` passed in, so the users a threshold weeds stay the
 * same on whatever day the tests run.
 */
#include "support/undo_board.h"

#include <gtest/gtest.h>

namespace harrowix::testkit {

BoardBuilder undoBaseBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.dataDirectory("data/").mailDirectory("mail/");
  board.userCount(9);
  board.lastRun(std::string("15040\r\n"));
  board.addUser(makeUser("CAROL", storedDaysBefore(today, 10)));               // 2
  board.addUser(makeUser("DAVE", storedDaysBefore(today, 400)));               // 3
  board.addUser(makeUser("ERIN", storedDaysBefore(today, 500)));               // 4
  board.addUser(makeUser("FRED", storedDaysBefore(today, 20)));                // 5
  board.addUser(makeUser("GWEN", storedDaysBefore(today, 900)));               // 6
  board.addUser(makeUser("HUGO", storedDaysBefore(today, 300), false, true));  // 7, deleted
  // Mail and short messages name users by number, which follows the order of the addUser calls
  // from 2 on; a user inserted higher up would shift their owners.
  board.addMail({3, 2}).addMail({2, 4}).addMail({5, 6}).addMail({2, 5});
  board.addShortMessage({3, "for dave"}).addShortMessage({2, "for carol"});
  board.addShortMessage({6, "for gwen"}).addShortMessage({4, "for erin"});
  return board;
}

void writeWithEarlierRuns(BoardBuilder board, const std::string& root, const CalendarDate& today,
                          int runs) {
  // With `runs` 3 the users are 1000, 1001 and 1002 days inactive, and thresholds 1001, 1000 and
  // 999 weed OLD2, OLD1 and OLD0 in turn.
  for (int i = 0; i < runs; ++i)
    board.addUser(makeUser("OLD" + std::to_string(i), storedDaysBefore(today, 1000 + i)));
  board.write(root);
  // The run of threshold 1000 + i - 1 weeds OLD i alone, as it is the only
  // user left that long inactive.
  for (int i = runs - 1; i >= 0; --i)
    ASSERT_EQ(runInProcess(root, {std::to_string(999 + i)}, today).status, 0);
}

BoardBuilder carolAndDaveBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.addUser(makeUser("CAROL", storedDaysBefore(today, 10)));
  board.addUser(makeUser("DAVE", storedDaysBefore(today, 400)));
  board.addMail({3, 2}).addShortMessage({3, "for dave"});
  board.indexAllUsers();
  board.lastRun(std::to_string(dayNumberOfDate(today) - 3));
  return board;
}

void flipByte(const std::string& path, size_t offset, uint8_t bits) {
  Bytes bytes = readBytes(path);
  // A failed check returns from here before the file is rewritten, but the calling test goes on.
  ASSERT_LT(offset, bytes.size());
  bytes[offset] ^= bits;
  writeBytes(path, bytes);
}

}  // namespace harrowix::testkit
