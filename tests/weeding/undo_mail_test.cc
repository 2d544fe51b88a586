// The mail and short-message steps of an undo: one row per rule of what goes
// back and what is left, and the steps on real files.
#include "weeding/undo_mail.h"

#include <gtest/gtest.h>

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
  bool again;                // the user is put back a second time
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
     false,
     {},
     withoutMark(header(3, 2, true)),
     std::nullopt},
    {"a header changed elsewhere since keeps its other bytes",
     kEditedHeader,
     false,
     {},
     withoutMark(kEditedHeader),
     std::nullopt},
    {"a header of the user to the user",
     header(3, 3, true),
     false,
     {4},
     withoutMark(header(3, 3, true)),
     std::nullopt},
    {"a header shared with a user who is put back too is cleared",
     header(4, 3, true),
     false,
     {6},
     withoutMark(header(4, 3, true)),
     std::nullopt},
    {"a header shared with a user who is left stays marked",
     header(4, 3, true),
     false,
     {4},
     std::nullopt,
     LeftReason::kMailShared},
    {"so does one where that user is party B",
     header(3, 4, true),
     true,
     {4},
     std::nullopt,
     LeftReason::kMailShared},
    {"a header un-marked since the run stays and is listed",
     header(3, 2, false),
     false,
     {},
     std::nullopt,
     LeftReason::kMailUnmarked},
    {"put back a second time, an un-marked header is as before",
     header(3, 2, false),
     true,
     {},
     std::nullopt,
     std::nullopt},
    {"a header email.hdr no longer holds is listed",
     std::nullopt,
     false,
     {},
     std::nullopt,
     LeftReason::kMailGone},
    {"also when the user is put back a second time",
     std::nullopt,
     true,
     {},
     std::nullopt,
     LeftReason::kMailGone},
};

TEST(UndoMailTest, WhatBecomesOfAHeaderWhoseMarkTheRunSet) {
  for (const MailRow& row : kMailRows) {
    SCOPED_TRACE(row.rule);
    const RecordVerdict verdict =
        judgeMail(row.now ? &*row.now : nullptr, 3, row.again, row.usersLeft);
    EXPECT_EQ(verdict.write, row.write);
    EXPECT_EQ(verdict.restored, row.write.has_value());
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

// The run emptied DAVE's message of 8 characters.
const EmptiedMessage kEmptied{0, 8, 3};

struct MessageRow {
  const char* rule;
  std::optional<Bytes> now;
  bool again;
  std::optional<Bytes> write;
  bool restored;
  std::optional<LeftReason> left;
};

const MessageRow kMessageRows[] = {
    {"a message as the run emptied it gets its length and user back", message(0, -1), false,
     message(8, 3), true, std::nullopt},
    {"a length written since: the user number goes back alone", message(5, -1), false,
     message(5, 3), false, LeftReason::kMessageChanged},
    {"a user number written since: the length goes back alone", message(0, 7), false, message(8, 7),
     false, LeftReason::kMessageChanged},
    {"both written since: it stays and is listed", message(5, 7), false, std::nullopt, false,
     LeftReason::kMessageChanged},
    {"as before the run, put back a second time: nothing to do", message(8, 3), true, std::nullopt,
     false, std::nullopt},
    {"as before the run the first time: changed since", message(8, 3), false, std::nullopt, false,
     LeftReason::kMessageChanged},
    {"a message shortmsg.dat no longer holds is listed", std::nullopt, false, std::nullopt, false,
     LeftReason::kMessageGone},
};

TEST(UndoMailTest, WhatBecomesOfAShortMessageTheRunEmptied) {
  for (const MessageRow& row : kMessageRows) {
    SCOPED_TRACE(row.rule);
    const RecordVerdict verdict = judgeMessage(kEmptied, row.now ? &*row.now : nullptr, row.again);
    EXPECT_EQ(verdict.write, row.write);
    EXPECT_EQ(verdict.restored, row.restored);
    EXPECT_EQ(verdict.left, row.left);
  }
}

// The steps on real files: each record written as judged, what is left
// listed in order with its user, and a mark set before the run not read.
TEST(UndoMailTest, TheStepsWriteWhatTheyJudgedAndListTheRest) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({3, 2, true}).addMail({3, 5, true}).addMail({4, 3, true}).addMail({3, 6, false});
  board.addShortMessage({-1, "for dave"}).addShortMessage({-1, "again"});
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

  EXPECT_EQ(putBackMail(dave, false, {4}, files, left), std::vector<uint32_t>{1});
  EXPECT_EQ(putBackMessages(dave, false, files, left), std::vector<uint32_t>{1});
  files.close();

  BoardBytes expected = builtBytes(board);
  expected.mail[mailOffset(1) + mail::kStatus] &= static_cast<uint8_t>(~mail::kDeletedBit);
  EXPECT_TRUE(sameBytes(readBytes(dir / "email.hdr"), expected.mail));
  expected.shortMessages = messages;
  expected.shortMessages[shortMessageOffset(1) + shortmsg::kTextLength] = 5;
  encodeInt16(&expected.shortMessages[shortMessageOffset(1) + shortmsg::kUserNumber], 3);
  encodeInt16(&expected.shortMessages[shortMessageOffset(0) + shortmsg::kUserNumber], 3);
  EXPECT_TRUE(sameBytes(readBytes(dir / "shortmsg.dat"), expected.shortMessages));
  ASSERT_EQ(left.size(), 4u);
  const std::pair<uint32_t, LeftReason> listed[] = {{2, LeftReason::kMailShared},
                                                    {3, LeftReason::kMailUnmarked},
                                                    {9, LeftReason::kMailGone},
                                                    {0, LeftReason::kMessageChanged}};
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

  EXPECT_TRUE(putBackMail(dave, false, {}, files, left).empty());
  EXPECT_TRUE(left.empty());
  files.close();
}

}  // namespace
}  // namespace harrowix::testkit
