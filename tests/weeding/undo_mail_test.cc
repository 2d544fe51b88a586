// The mail and short-message steps of an undo: one row per rule of what goes
// back and what is left, and the steps on real files.
#include "weeding/undo_mail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "support/board_builder.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// One header between `a` and `b`, its other bytes filler.
Bytes header(int16_t a, int16_t b, bool marked) {
  BoardBuilder board;
  board.addMail({a, b, marked});
  return board.mailBytes();
}

Bytes withoutMark(Bytes header) {
  header[mail::kStatus] &= static_cast<uint8_t>(~mail::kDeletedBit);
  return header;
}

struct MailRow {
  const char* rule;
  std::optional<Bytes> now;  // nullopt: email.hdr no longer holds it whole
  std::set<int16_t> usersLeft;
  std::optional<Bytes> write;
  std::optional<LeftReason> left;
};

// DAVE, user 3, is put back.
const Bytes kEditedHeader = [] {
  Bytes h = header(3, 2, true);
  h[300] ^= 0x20;
  return h;
}();

const MailRow kMailRows[] = {
    {"the run's mark is cleared",
     header(3, 2, true),
     {},
     withoutMark(header(3, 2, true)),
     std::nullopt},
    {"also where the user is party B",
     header(2, 3, true),
     {},
     withoutMark(header(2, 3, true)),
     std::nullopt},
    {"a header changed elsewhere since keeps its other bytes",
     kEditedHeader,
     {},
     withoutMark(kEditedHeader),
     std::nullopt},
    {"a header of the user to the user",
     header(3, 3, true),
     {4},
     withoutMark(header(3, 3, true)),
     std::nullopt},
    {"a header shared with a user who is put back too is cleared",
     header(4, 3, true),
     {6},
     withoutMark(header(4, 3, true)),
     std::nullopt},
    {"a header shared with a user who is left stays marked",
     header(4, 3, true),
     {4},
     std::nullopt,
     LeftReason::kMailShared},
    {"so does one where that user is party B",
     header(3, 4, true),
     {4},
     std::nullopt,
     LeftReason::kMailShared},
    {"a header without its mark is as before the run",
     header(3, 2, false),
     {},
     std::nullopt,
     std::nullopt},
    {"email.hdr packed: a marked header between others stays marked",
     header(4, 4, true),
     {},
     std::nullopt,
     LeftReason::kMailNotTheUsers},
    {"and one between others without a mark stays too",
     header(2, 5, false),
     {},
     std::nullopt,
     LeftReason::kMailNotTheUsers},
    {"a header of a user who is left, but not this user's, is not this user's",
     header(4, 5, true),
     {4},
     std::nullopt,
     LeftReason::kMailNotTheUsers},
    {"a header email.hdr no longer holds is listed",
     std::nullopt,
     {},
     std::nullopt,
     LeftReason::kMailGone},
};

TEST(UndoMailTest, WhatBecomesOfAHeaderWhoseMarkTheRunSet) {
  for (const MailRow& row : kMailRows) {
    SCOPED_TRACE(row.rule);
    const RecordVerdict verdict = judgeMail(row.now ? &*row.now : nullptr, 3, row.usersLeft);
    EXPECT_EQ(verdict.write, row.write);
    EXPECT_EQ(verdict.left, row.left);
  }
}

// A short message with its length byte and user number as given, the text
// and the other bytes as the board writes them.
Bytes message(uint8_t length, int16_t user) {
  BoardBuilder board;
  board.addShortMessage({3, "for dave"});
  Bytes m = board.shortMessageBytes();
  m[shortmsg::kTextLength] = length;
  encodeInt16(&m[shortmsg::kUserNumber], user);
  return m;
}

// The run emptied DAVE's message of 8 characters: before the run its length
// byte was 8 and its user number 3, after it 0 and -1.
const EmptiedMessage kEmptied{0, 8, 3};

struct MessageRow {
  const char* rule;
  std::optional<Bytes> now;
  std::optional<Bytes> write;
  std::optional<LeftReason> left;
};

const MessageRow kMessageRows[] = {
    {"a message as the run emptied it gets its length and user back", message(0, -1), message(8, 3),
     std::nullopt},
    {"a cut write of the run: the length emptied, the user number not yet", message(0, 3),
     message(8, 3), std::nullopt},
    {"the other half: the user number written, the length not", message(8, -1), message(8, 3),
     std::nullopt},
    {"as before the run: nothing to write", message(8, 3), std::nullopt, std::nullopt},
    {"the slot given to another user, still empty, stays whole", message(0, 7), std::nullopt,
     LeftReason::kMessageReused},
    {"with the old length byte too", message(8, 7), std::nullopt, LeftReason::kMessageReused},
    {"with a text of its own", message(5, 7), std::nullopt, LeftReason::kMessageReused},
    {"a free slot with a length written since stays whole: its text may be another's",
     message(5, -1), std::nullopt, LeftReason::kMessageChanged},
    {"a new message for the user in the slot stays", message(5, 3), std::nullopt,
     LeftReason::kMessageChanged},
    {"a message shortmsg.dat no longer holds is listed", std::nullopt, std::nullopt,
     LeftReason::kMessageGone},
};

TEST(UndoMailTest, WhatBecomesOfAShortMessageTheRunEmptied) {
  for (const MessageRow& row : kMessageRows) {
    SCOPED_TRACE(row.rule);
    const RecordVerdict verdict = judgeMessage(kEmptied, row.now ? &*row.now : nullptr);
    EXPECT_EQ(verdict.write, row.write);
    EXPECT_EQ(verdict.left, row.left);
  }
}

// The run's write of a message cut after any of its bytes, or with only a
// tail of it on the disk (a power failure writes sectors in any order), is
// the run's own unless the cut falls between the user number's two bytes.
TEST(UndoMailTest, AMessageTheRunsWriteLeftHalfDoneIsTheRunsOwn) {
  const Bytes before = message(8, 3);
  const Bytes after = message(0, -1);
  for (size_t cut = 0; cut <= before.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes head = before, tail = after;
    std::copy(after.begin(), after.begin() + static_cast<long>(cut), head.begin());
    std::copy(before.begin(), before.begin() + static_cast<long>(cut), tail.begin());
    const bool torn = cut == shortmsg::kUserNumber + 1;
    for (const Bytes& now : {head, tail}) {
      const RecordVerdict verdict = judgeMessage(kEmptied, &now);
      if (torn) {
        EXPECT_EQ(verdict.left, LeftReason::kMessageReused);
        EXPECT_EQ(verdict.write, std::nullopt);
      } else {
        EXPECT_EQ(verdict.left, std::nullopt);
        EXPECT_EQ(verdict.write, now == before ? std::nullopt : std::optional<Bytes>(before));
      }
    }
  }
}

// The steps on real files: each record written as judged, what is left
// listed in order with its user, and a mark set before the run not read.
TEST(UndoMailTest, TheStepsWriteWhatTheyJudgedAndListTheRest) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({3, 2, true}).addMail({3, 5, true}).addMail({4, 3, true}).addMail({5, 6, true});
  board.addShortMessage({7, "for dave"}).addShortMessage({-1, "again"});
  board.write(dir.path());
  Bytes messages = readBytes(dir / "shortmsg.dat");
  messages[shortMessageOffset(1) + shortmsg::kTextLength] = 0;
  writeBytes(dir / "shortmsg.dat", messages);
  UserChange dave;
  dave.user = 3;
  dave.mail = {{0, true}, {1, false}, {2, false}, {3, false}, {9, false}};
  dave.messages = {{1, 5, 3}, {0, 8, 3}};
  UndoMailFiles files(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  std::vector<LeftItem> left;

  const UserRecordVerdicts verdicts = judgeUserRecords(dave, {4}, files);
  EXPECT_TRUE(verdicts.writes());
  EXPECT_TRUE(verdicts.leaves());
  std::vector<uint32_t> mailWritten, messagesWritten;
  writeUserRecords(verdicts, dave.user, files, left, &mailWritten, &messagesWritten);
  EXPECT_EQ(mailWritten, std::vector<uint32_t>{1});
  EXPECT_EQ(messagesWritten, std::vector<uint32_t>{1});
  files.close();

  BoardBytes expected = builtBytes(board);
  expected.mail[mailOffset(1) + mail::kStatus] &= static_cast<uint8_t>(~mail::kDeletedBit);
  EXPECT_TRUE(sameBytes(readBytes(dir / "email.hdr"), expected.mail));
  expected.shortMessages = messages;
  expected.shortMessages[shortMessageOffset(1) + shortmsg::kTextLength] = 5;
  encodeInt16(&expected.shortMessages[shortMessageOffset(1) + shortmsg::kUserNumber], 3);
  EXPECT_TRUE(sameBytes(readBytes(dir / "shortmsg.dat"), expected.shortMessages));
  ASSERT_EQ(left.size(), 4u);
  const std::pair<uint32_t, LeftReason> listed[] = {{2, LeftReason::kMailShared},
                                                    {3, LeftReason::kMailNotTheUsers},
                                                    {9, LeftReason::kMailGone},
                                                    {0, LeftReason::kMessageReused}};
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(left[i].user, 3);
    EXPECT_EQ(left[i].record, listed[i].first);
    EXPECT_EQ(left[i].reason, listed[i].second);
  }
}

// A user whose every header was marked before the run needs no email.hdr.
TEST(UndoMailTest, MarksSetBeforeTheRunAreNotRead) {
  TempDir dir;
  UserChange dave;
  dave.user = 3;
  dave.mail = {{0, true}, {4, true}};
  UndoMailFiles files(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  std::vector<LeftItem> left;

  const UserRecordVerdicts verdicts = judgeUserRecords(dave, {}, files);
  EXPECT_FALSE(verdicts.writes());
  EXPECT_FALSE(verdicts.leaves());
  files.close();
}

// Without email.hdr or shortmsg.dat the records of that file are listed as
// not put back, and the other file's go back.
TEST(UndoMailTest, AMissingFileListsItsRecordsAndTheOtherGoesBack) {
  for (const char* missing : {"email.hdr", "shortmsg.dat"}) {
    SCOPED_TRACE(missing);
    TempDir dir;
    BoardBuilder board;
    board.addMail({3, 2, true}).addShortMessage({-1, ""});
    board.write(dir.path());
    ASSERT_EQ(std::remove((dir / missing).c_str()), 0);
    UserChange dave;
    dave.user = 3;
    dave.mail = {{0, false}};
    dave.messages = {{0, 5, 3}};
    UndoMailFiles files(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
    std::vector<LeftItem> left;

    const UserRecordVerdicts verdicts = judgeUserRecords(dave, {}, files);
    std::vector<uint32_t> mail, messages;
    writeUserRecords(verdicts, dave.user, files, left, &mail, &messages);
    files.close();

    const bool noMail = std::string(missing) == "email.hdr";
    EXPECT_EQ(mail.size(), noMail ? 0u : 1u);
    EXPECT_EQ(messages.size(), noMail ? 1u : 0u);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].reason,
              noMail ? LeftReason::kMailFileMissing : LeftReason::kMessageFileMissing);
    EXPECT_FALSE(fileExists(dir / missing));
  }
}

}  // namespace
}  // namespace harrowix::testkit
