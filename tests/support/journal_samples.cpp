/*
 * Makes fixed journal records and a small board for tests, and takes journal bytes apart again.
 * The sample header and the sample user feed journalOfOneRun(), which encodes a run and then its
 * undoing into one byte string. The parsing helpers work on such bytes, whole or damaged by a
 * test.
 */
#include "support/journal_samples.h"

#include <gtest/gtest.h>

#include "support/run_helpers.h"

namespace harrowix::testkit {

RunHeader sampleRunHeader(uint32_t serial) {
  RunHeader h;
  h.serial = serial;
  // Serial 1 gives day 15001. Serials up to 17767 fit, as the field ends at 32767.
  h.dayNumber = static_cast<int16_t>(15000 + serial);
  h.threshold = 180;
  h.options = kOptionOverride | kOptionLogGiven;
  h.guardDays = 7;
  h.dateText = "3/15/126";
  h.logPath = "logs/WEED.LOG";
  h.lastRunContents = {'1', '5', '0', '0', '0', '\r', '\n'};
  return h;
}

UserChange sampleWeededUser(int16_t number) {
  UserChange c;
  c.user = number;
  c.digestBefore = 0x0123456789ABCDEFull;
  c.digestAfter = 0xFEDCBA9876543210ull;
  c.statusBitsSet = 0x02;
  c.mail = {{7, false}, {70000, true}};
  c.messages = {{3, 12, number}, {9, 200, number}};
  return c;
}

Bytes journalOfOneRun() {
  Bytes bytes = journalFileHeader();
  const auto add = [&](const std::vector<uint8_t>& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  };
  add(encodeRunHeader(sampleRunHeader(1)));
  add(encodeUserChange(sampleWeededUser(4)));
  UserChange protectedUser;
  protectedUser.user = 5;
  protectedUser.guardBitsSet = 0x80;
  add(encodeUserChange(protectedUser));
  IndexDrops drops;
  drops.oldEntries = 9;
  DroppedEntry e;
  e.position = 2;
  e.anchorUser = 3;
  // Neighbouring bytes differ, so a shifted or swapped entry shows in a comparison; the cast keeps
  // the value modulo 256.
  for (size_t i = 0; i < e.bytes.size(); ++i)
    e.bytes[i] = static_cast<uint8_t>(i * 7);
  drops.entries.push_back(e);
  drops.trailing = {0xAA, 0xBB};
  add(encodeIndexDrops(drops));
  add(encodeUserCount({38, 37}));
  add(encodeCountWritten());
  // The undo records refer back to the run above: 1 is the serial of its header, 4 the user weeded
  // in it, and the pair 37, 38 turns its 38, 37 round.
  add(encodeUndoUser(1, 4));
  add(encodeUndoCount(1, {{37, 38}, {4}}));
  add(encodeUndoCountWritten(1));
  add(encodeRunUndone(1, 2, 0));
  return bytes;
}

// Bytes that do not parse fail the calling test but do not end it; the journal is returned all the
// same.
Journal parsedJournal(const Bytes& bytes) {
  Journal j;
  uint16_t version;
  EXPECT_TRUE(parseJournal(bytes, &j, &version));
  return j;
}

// The last element is where the next record would start, so n whole records give n + 1 offsets and
// a bare file header gives one. If the last record is cut short, that offset lies past the end of
// the bytes.
std::vector<size_t> recordStarts(const Bytes& bytes) {
  std::vector<size_t> starts;
  size_t at = kJournalHeaderSize;
  while (at + kFrameHeaderSize <= bytes.size()) {
    starts.push_back(at);
    // The length is little-endian after one leading byte: 2C 01 00 00 is 300. The top byte is
    // widened first, since 0x80 and above shifted by 24 would not fit a 32-bit int.
    const size_t length = bytes[at + 1] | (bytes[at + 2] << 8) | (bytes[at + 3] << 16) |
                          (static_cast<size_t>(bytes[at + 4]) << 24);
    at += kFrameOverhead + length;
  }
  starts.push_back(at);
  return starts;
}

// The result of the parse is ignored because the fault is the answer; kNone stands unless the
// parser sets another.
JournalFault faultOf(const Bytes& bytes) {
  Journal j;
  uint16_t version;
  JournalFault fault = JournalFault::kNone;
  parseJournal(bytes, &j, &version, &fault);
  return fault;
}

// The dates are counted back from `today`, so the users are 5, 400 and 900 days old whatever date
// the test picks.
BoardBuilder twoRunBoard(const CalendarDate& today) {
  BoardBuilder board;
  board.dataDirectory("data/");
  board.userCount(4);
  board.addUser(makeUser("ANN", storedDaysBefore(today, 5)));
  board.addUser(makeUser("BOB", storedDaysBefore(today, 400)));
  board.addUser(makeUser("CY", storedDaysBefore(today, 900)));
  board.addMail({3, 4}).addMail({2, 3});
  board.addShortMessage({4, "hi"});
  board.indexAllUsers();
  return board;
}

}  // namespace harrowix::testkit
