/*
 * Builds the starting board and edits its raw bytes into the states expected after each stage of
 * the weeding, for comparison with what a run left.
 */
#include "support/fault_board.h"

namespace harrowix::testkit {

BoardBuilder faultBoard() {
  BoardBuilder board;
  board.userCount(257);  // lowered to 255: both bytes of the count change
  board.addUser(makeUser("CAROL", storedDaysBefore(kFaultToday, 10)));  // 2
  board.addUser(makeUser("DAVE", storedDaysBefore(kFaultToday, 400)));  // 3
  board.addUser(makeUser("ERIN", storedDaysBefore(kFaultToday, 500)));  // 4
  board.addUser(makeUser("FRED", storedDaysBefore(kFaultToday, 20)));   // 5
  // Record 0 names both weeded users, record 3 neither.
  board.addMail({3, 4}).addMail({2, 3}).addMail({4, 9}).addMail({2, 2});
  board.addShortMessage({3, "for dave"})
      .addShortMessage({4, "for erin"})
      .addShortMessage({2, "for carol"})
      .addShortMessage({4, "erin again"});
  // The extra entry, number 4, is a second one for CAROL.
  board.indexAllUsers().addIndexEntry(2);
  return board;
}

void daveWeeded(BoardBytes& b) {
  setMailMarked(b.mail, 0);
  setMailMarked(b.mail, 1);
  clearShortMessage(b.shortMessages, 0);
  setUserDeleted(b.users, 3);
}

// After daveWeeded, record 0 is marked already and only record 2 changes.
void erinMailMarked(BoardBytes& b) {
  setMailMarked(b.mail, 0);
  setMailMarked(b.mail, 2);
}

void erinMessagesCleared(BoardBytes& b) {
  clearShortMessage(b.shortMessages, 1);
  clearShortMessage(b.shortMessages, 3);
}

void bothWeeded(BoardBytes& b) {
  daveWeeded(b);
  erinMailMarked(b);
  erinMessagesCleared(b);
  setUserDeleted(b.users, 4);
}

// Drops entries 1 and 2, DAVE's and ERIN's.
void indexRebuilt(BoardBytes& b) {
  b.index = keepIndexEntries(b.index, {0, 3, 4});
}

}  // namespace harrowix::testkit
