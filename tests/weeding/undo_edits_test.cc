// Boards edited between a run and its undo: each row a documented rule of
// what the undo puts back and what it leaves, with the board after the undo,
// its exit status and what it lists.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/undo_journal.h"
#include "support/cut_checks.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"
#include "support/undo_board.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
const CalendarDate kLater{2026, 3, 16};

// email.hdr after the BBS packed it and took new mail: the run's marked
// headers 0 to 2 are gone, CAROL-FRED (3 before) is header 0, then a note of
// FRED's to himself, deleted since, and a new CAROL-FRED. `mail` is the file
// before the run, whose header 3 the run did not change.
Bytes packedMail(const Bytes& mail) {
  const auto from = mail.begin() + static_cast<long>(mailOffset(3));
  const Bytes kept(from, from + static_cast<long>(mail::kRecordSize));
  Bytes packed;
  for (const MailSpec& m : {MailSpec{2, 5, false}, MailSpec{5, 5, true}, MailSpec{5, 2, false}}) {
    Bytes header = kept;
    encodeInt16(&header[mail::kPartyUserA], m.partyA);
    encodeInt16(&header[mail::kPartyUserB], m.partyB);
    if (m.marked) header[mail::kStatus] |= mail::kDeletedBit;
    packed.insert(packed.end(), header.begin(), header.end());
  }
  return packed;
}

// Sets the length byte and user number of short message `record`.
void setShortMessage(Bytes& messages, size_t record, uint8_t length, int16_t user) {
  messages[shortMessageOffset(record) + shortmsg::kTextLength] = length;
  encodeInt16(&messages[shortMessageOffset(record) + shortmsg::kUserNumber], user);
}

// The same in the board's shortmsg.dat.
void editShortMessage(const TempDir& dir, size_t record, uint8_t length, int16_t user) {
  Bytes messages = readBytes(dir / "data/shortmsg.dat");
  setShortMessage(messages, record, length, user);
  writeBytes(dir / "data/shortmsg.dat", messages);
}

// The board's journal as a program of version 1 wrote it: that version's
// file header, without the records that a count was written.
void journalAsVersionOne(const TempDir& dir) {
  const std::string path = dir / "data/Harrowix.UND";
  const Bytes bytes = readBytes(path);
  Bytes old(bytes.begin(), bytes.begin() + static_cast<long>(kJournalHeaderSize));
  old[kJournalMagicSize] = 1;
  FrameReader frames(bytes, kJournalHeaderSize, kRecordRules);
  Frame frame;
  while (frames.next(&frame)) {
    if (frame.type == kCountWrittenRecord || frame.type == kUndoCountWrittenRecord) continue;
    const auto from = bytes.begin() + static_cast<long>(frame.offset);
    old.insert(old.end(), from, from + static_cast<long>(kFrameOverhead + frame.payload.size));
  }
  ASSERT_EQ(frames.end(), FramesEnd::kWhole);
  writeBytes(path, old);
}

// Sets the user count in the board's Vellomar.dat.
void editUserCount(const TempDir& dir, int16_t count) {
  Bytes config = readBytes(dir / "Vellomar.dat");
  setUserCount(config, count);
  writeBytes(dir / "Vellomar.dat", config);
}

// A second run after the row's run, on the next day through `env` (which may
// stop it), then one undo: it must undo the second run alone, exit 0, say
// `says` and leave the board as the row's run left it, Harrowix.DAT
// included; the row's undo then undoes the row's run.
void secondRunUndoneAlone(const TempDir& dir, const std::vector<std::string>& args, Env& env,
                          const std::string& says) {
  const BoardTree afterFirst = boardTree(dir.path(), "logs/SYSOP.LOG");
  runInProcess(dir.path(), args, kLater, "", env);
  const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_NE(undo.out.find(says), std::string::npos) << undo.out;
  EXPECT_EQ(boardDifferences(boardTree(dir.path(), "logs/SYSOP.LOG"), afterFirst),
            std::vector<std::string>{});
}

struct EditRow {
  const char* rule;
  std::function<void(BoardBuilder&)> build;  // added to the base board
  // What the board (or an earlier undo) did between the run and the undo.
  std::function<void(const TempDir&)> edit;
  int status;
  std::string listed;  // a line the undo shows (or writes on standard error), or empty
  // The board before the run, edited to what the undo leaves.
  std::function<void(BoardBytes&)> expected;
  std::vector<Fault> undoFaults = {};  // the undo runs through them
  const char* removed = nullptr;       // a board file the edit removed, compared as empty
  const char* logLacks = nullptr;      // a text the log must not hold after the undo
};

// A per-user entry of an undo in the log's colour form.
constexpr char kRestoredEntry[] = " was \x03\x08RESTORED";

void removeFile(const TempDir& dir, const char* path) {
  ASSERT_EQ(std::remove((dir / path).c_str()), 0) << path;
}

const EditRow kRows[] = {
    {"a mail header shared with a user who is left stays marked",
     [](BoardBuilder& b) {
       b.addMail({3, 4});  // header 4: the run marks it for DAVE, before ERIN
       b.indexAllUsers();
     },
     [](const TempDir& dir) { flipByte(dir / "data/users.dat", userOffset(4) + 200, 0x10); }, 3,
     "  DAVE #3: mail header 4 stays marked: it is also the mail of a user who is left\n",
     [](BoardBytes& e) {
       // Nothing of ERIN comes back: her record as edited, her mail, her
       // short message and her index entry.
       setUserDeleted(e.users, 4);
       e.users[userOffset(4) + 200] ^= 0x10;
       setMailMarked(e.mail, 1);
       setMailMarked(e.mail, 4);
       clearShortMessage(e.shortMessages, 3);
       e.index = keepIndexEntries(e.index, {0, 1, 3, 4, 5});
       setUserCount(e.config, 8);
     }},
    {"a header the BBS un-marked since the run is as before: it stays, unlisted",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       flipByte(dir / "mail/email.hdr", mailOffset(1) + mail::kStatus, mail::kDeletedBit);
     },
     0, "", [](BoardBytes&) {}},
    {"email.hdr packed: the journal's header numbers name others' mail, left as it is",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       writeBytes(dir / "mail/email.hdr", packedMail(builtBytes(undoBaseBoard(kToday)).mail));
     },
     3,
     // FRED's deleted note does not come back.
     "  ERIN #4: mail header 1 no longer names this user and stays as it is\n",
     [](BoardBytes& e) { e.mail = packedMail(e.mail); }},
    {"a short message slot the BBS gave another user stays whole",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     // CAROL's number in DAVE's emptied slot: DAVE's length byte would show
     // her DAVE's text.
     [](const TempDir& dir) { editShortMessage(dir, 0, 0, 2); }, 3,
     "  DAVE #3: short message 0 is another user's now and stays as it is\n",
     [](BoardBytes& e) { setShortMessage(e.shortMessages, 0, 0, 2); }},
    {"a free slot with a length written since stays whole: its text may be another's",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) { editShortMessage(dir, 0, 3, -1); }, 3,
     "  DAVE #3: short message 0 was rewritten since the run and stays as it is\n",
     [](BoardBytes& e) { setShortMessage(e.shortMessages, 0, 3, -1); }},
    {"a message the run's cut write left half emptied is the run's own, put back whole",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     // The length byte emptied, DAVE's number not yet -1.
     [](const TempDir& dir) { editShortMessage(dir, 0, 0, 3); }, 0, "", [](BoardBytes&) {}},
    {"so is one with the other half: the number -1, the length byte not yet 0",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) { editShortMessage(dir, 0, 8, -1); }, 0, "", [](BoardBytes&) {}},
    {"the count back at the run's before value by chance (new callers) is raised all the same",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     // Three users weeded (9 -> 6), three new callers since.
     [](const TempDir& dir) { editUserCount(dir, 9); }, 0, "",
     [](BoardBytes& e) { setUserCount(e.config, 12); }},
    {"a journal of version 1 says nothing of the count written: its value decides",
     [](BoardBuilder& b) { b.indexAllUsers(); }, journalAsVersionOne, 0, "", [](BoardBytes&) {}},
    {"one undo, one run: a newer run stopped after its journal header has nothing to put back",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       FaultEnv stop;  // the new Harrowix.DAT cannot be made: the run's first change
       stop.add({FaultOp::kOpen, "Harrowix.NEW"});
       secondRunUndoneAlone(dir, {"15"}, stop,
                            "Nothing to put back: every byte the run changed is as before it\n");
       EXPECT_TRUE(stop.triggered());
     },
     0, "", [](BoardBytes&) {}},
    {"one undo, one run: a newer run that weeded nobody gets only its Harrowix.DAT back",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       FaultEnv none;
       secondRunUndoneAlone(dir, {"5000"}, none,
                            "only Harrowix.DAT goes back\n  Harrowix.DAT as it was before the "
                            "run\nHarrowix.DAT RESTORED!\n");
     },
     0, "", [](BoardBytes&) {}},
    {"one undo, one run: so does a newer run stopped before its first user",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       FaultEnv stop;  // FRED's mail cannot be sought: nothing of him changes
       stop.add({FaultOp::kOpen, "email.hdr", 1, 0, EIO, 0, true});
       secondRunUndoneAlone(dir, {"15"}, stop, "Harrowix.DAT RESTORED!\n");
       EXPECT_TRUE(stop.triggered());
     },
     0, "", [](BoardBytes&) {}},
    {"the journal of a copy of the board where the run never happened: nothing to put back",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       BoardBuilder before = undoBaseBoard(kToday);
       before.indexAllUsers();
       before.write(dir.path());
     },
     0,
     "Nothing to put back: every byte the run changed is as before it\n",
     [](BoardBytes&) {},
     {},
     nullptr,
     kRestoredEntry},
    {"the log cannot be written: the run is undone all the same, and the status says so",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir&) {},
     3,
     "harrowix-undo: the run of 3/15/126 is undone, only its log entries are lost; "
     "harrowix-undo again would undo the run before it\n",
     [](BoardBytes&) {},
     {Fault{FaultOp::kWrite, "SYSOP.LOG", 1, 0, ENOSPC}}},
    {"no log directory: everything else goes back, and that is listed",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) {
       removeFile(dir, "logs/SYSOP.LOG");
       removeFile(dir, "logs");
     },
     3, "  the activity log's directory is missing: this undo writes no log entries\n",
     [](BoardBytes&) {}},
    {"no email.hdr: everything else goes back, and each header is listed",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) { removeFile(dir, "mail/email.hdr"); },
     3,
     "  DAVE #3: mail header 0 is not put back: email.hdr is missing\n",
     [](BoardBytes& e) { e.mail.clear(); },
     {},
     "mail/email.hdr"},
    {"no shortmsg.dat: everything else goes back, and each message is listed",
     [](BoardBuilder& b) { b.indexAllUsers(); },
     [](const TempDir& dir) { removeFile(dir, "data/shortmsg.dat"); },
     3,
     "  ERIN #4: short message 3 is not put back: shortmsg.dat is missing\n",
     [](BoardBytes& e) { e.shortMessages.clear(); },
     {},
     "data/shortmsg.dat"},
    {"index entries go back past those an earlier undo put back",
     [](BoardBuilder& b) {
       // GWEN and ERIN both follow CAROL.
       for (const int16_t user : {2, 6, 4, 5, 3, 7})
         b.addIndexEntry(user);
     },
     [](const TempDir& dir) {
       // An undo with ERIN's record edited puts back GWEN and DAVE with
       // their index entries and stops at the count; ERIN's record then
       // goes back to how the run left it.
       const std::string users = dir / "data/users.dat";
       const Bytes asRunLeft = readBytes(users);
       flipByte(users, userOffset(4) + 200, 0x10);
       FaultEnv faults;
       faults.add({FaultOp::kWrite, "vellomar.dat", 1});
       ASSERT_EQ(runUndoInProcess(dir.path(), {"--yes"}, kLater, "", faults).status, 1);
       ASSERT_TRUE(faults.triggered());
       Bytes now = readBytes(users);
       std::copy(asRunLeft.begin() + static_cast<long>(userOffset(4)),
                 asRunLeft.begin() + static_cast<long>(userOffset(4) + user::kRecordSize),
                 now.begin() + static_cast<long>(userOffset(4)));
       writeBytes(users, now);
     },
     0, "", [](BoardBytes&) {}},
};

TEST(UndoEditsTest, WhatTheBoardWroteBetweenTheRunAndTheUndo) {
  for (const EditRow& row : kRows) {
    SCOPED_TRACE(row.rule);
    TempDir dir;
    BoardBuilder board = undoBaseBoard(kToday);
    row.build(board);
    board.write(dir.path());
    ASSERT_EQ(runInProcess(dir.path(), {"180"}, kToday).status, 0);
    row.edit(dir);

    FaultEnv faults;
    for (const Fault& fault : row.undoFaults)
      faults.add(fault);

    const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kLater, "", faults);

    EXPECT_EQ(undo.status, row.status) << undo.out << undo.err;
    if (!row.listed.empty()) {
      EXPECT_NE((undo.out + undo.err).find(row.listed), std::string::npos) << undo.out << undo.err;
    }
    if (row.removed) {
      EXPECT_FALSE(fileExists(dir / row.removed));
      writeBytes(dir / row.removed, Bytes{});
    }
    if (row.logLacks) {
      EXPECT_EQ(readText(dir / "logs/SYSOP.LOG").find(row.logLacks), std::string::npos);
    }
    if (row.status == 0) {
      EXPECT_EQ(undo.out.find("Left because"), std::string::npos) << undo.out;
    }
    BoardBytes expected = builtBytes(board);
    row.expected(expected);
    expectBoardFiles(dir.path(), board, expected);
    EXPECT_EQ(readText(dir / "data/Harrowix.DAT"), "15040\r\n");
  }
}

}  // namespace
}  // namespace harrowix::testkit
