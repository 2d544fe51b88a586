#include "bbsfiles/mail_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::BoardBuilder;
using testkit::Bytes;
using testkit::Fault;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::fileExists;
using testkit::mailOffset;
using testkit::readBytes;
using testkit::shortMessageOffset;
using testkit::stopsWith;
using testkit::TempDir;
using testkit::writeBytes;

constexpr char kNoMailFile[] = "\a\nCould not open Email.hdr!\a";
constexpr char kNoShortFile[] = "\a\nCould not open Shortmsg.dat!\a";
constexpr char kMailSaveFailed[] = "\n\aError Saving email record!\a";
constexpr char kShortSaveFailed[] = "\n\aError Saving Shortmsg record!\a";
constexpr char kGetMarker[] = "\a\nError Getting File Marker!\a";
constexpr char kSetMarker[] = "\a\nError Setting File Marker!\a";

void markMail(Bytes& bytes, size_t record) {
  bytes[mailOffset(record) + mail::kStatus] |= 0x01;
}

// An emptied short message: length byte 0, user number -1 (0xFFFF).
void clearMessage(Bytes& bytes, size_t record) {
  bytes[shortMessageOffset(record) + shortmsg::kTextLength] = 0;
  bytes[shortMessageOffset(record) + shortmsg::kUserNumber] = 0xFF;
  bytes[shortMessageOffset(record) + shortmsg::kUserNumber + 1] = 0xFF;
}

class MailCleanupTest : public ::testing::Test {
 protected:
  void write() { board_.write(dir_.path()); }
  std::string mailPath() const { return dir_ / "email.hdr"; }
  std::string shortPath() const { return dir_ / "shortmsg.dat"; }

  TempDir dir_;
  BoardBuilder board_;
};

TEST_F(MailCleanupTest, MarksEveryHeaderNamingTheUserAsEitherParty) {
  board_
      .addMail({5, 7})            // 0: user 5 is party A
      .addMail({7, 5})            // 1: party B
      .addMail({5, 5})            // 2: both
      .addMail({7, 8})            // 3: not user 5
      .addMail({-1, 5})           // 4: party B, other party none
      .addMail({0x105, 0x0500});  // 5: same low or high byte only
  write();
  FaultEnv env;
  markUserMail(env, mailPath(), 5);
  Bytes expected = board_.mailBytes();
  for (size_t r : {0, 1, 2, 4})
    markMail(expected, r);
  EXPECT_EQ(readBytes(mailPath()), expected);
  EXPECT_EQ(env.count(FaultOp::kWrite, "email.hdr"), 4);
  EXPECT_EQ(env.count(FaultOp::kOpen, "email.hdr"), 1);
  EXPECT_EQ(env.count(FaultOp::kClose, "email.hdr"), 1);
}

TEST_F(MailCleanupTest, MessageBetweenTwoWeededUsersIsMarkedTwice) {
  board_.addMail({9, 4}).addMail({4, 6}).addMail({2, 9});
  write();
  FaultEnv env;
  markUserMail(env, mailPath(), 4);
  markUserMail(env, mailPath(), 9);
  Bytes expected = board_.mailBytes();
  markMail(expected, 0);
  markMail(expected, 1);
  markMail(expected, 2);
  EXPECT_EQ(readBytes(mailPath()), expected);
  // The second call finds record 0 marked already: only the status byte of
  // record 2 is written.
  EXPECT_EQ(env.count(FaultOp::kWrite, "email.hdr"), 3);
  EXPECT_EQ(env.count(FaultOp::kOpen, "email.hdr"), 2);
}

// A mark already set is not written again, but a call that matches records
// and changes none of them still gives the file a new modification time, as
// rewriting them whole did: its first match's status byte is written as it
// is. A call that matches nothing leaves the time alone.
TEST_F(MailCleanupTest, MatchesAlreadyMarkedWriteOneUnchangedByte) {
  board_.addMail({3, 8, true}).addMail({1, 2}).addMail({8, 3, true}).addMail({8, 5});
  write();
  const Bytes original = board_.mailBytes();
  struct Case {
    int16_t user;
    int writes;
  };
  for (const Case& c : {Case{3, 1}, Case{5, 1}, Case{6, 0}}) {
    SCOPED_TRACE(c.user);
    writeBytes(mailPath(), original);
    testkit::ageFile(mailPath());
    const int64_t aged = testkit::modifiedNanos(mailPath());
    FaultEnv env;
    markUserMail(env, mailPath(), c.user);
    EXPECT_EQ(env.count(FaultOp::kWrite, "email.hdr"), c.writes);
    EXPECT_EQ(testkit::modifiedNanos(mailPath()) != aged, c.writes > 0);
    Bytes expected = original;
    if (c.user == 5) markMail(expected, 3);
    EXPECT_EQ(readBytes(mailPath()), expected);
  }
}

TEST_F(MailCleanupTest, NothingMatchingLeavesBothFilesAlone) {
  board_.addMail({1, 2})
      .addMail({-1, 3})
      .addShortMessage({2, "to two"})
      .addShortMessage({-1, "old"});
  board_.trailingBytes("email.hdr", 100).trailingBytes("shortmsg.dat", 11);
  write();
  FaultEnv env;
  markUserMail(env, mailPath(), 4);
  clearUserShortMessages(env, shortPath(), 4);
  EXPECT_EQ(readBytes(mailPath()), board_.mailBytes());
  EXPECT_EQ(readBytes(shortPath()), board_.shortMessageBytes());
  EXPECT_EQ(env.count(FaultOp::kWrite, "email.hdr"), 0);
  EXPECT_EQ(env.count(FaultOp::kWrite, "shortmsg.dat"), 0);
}

TEST_F(MailCleanupTest, EmptyFilesStayEmpty) {
  write();
  markUserMail(posixEnv(), mailPath(), 4);
  clearUserShortMessages(posixEnv(), shortPath(), 4);
  EXPECT_TRUE(readBytes(mailPath()).empty());
  EXPECT_TRUE(readBytes(shortPath()).empty());
}

TEST_F(MailCleanupTest, TrailingPartialRecordIsNeverChanged) {
  board_.addMail({2, 6}).addMail({6, 3});
  board_.addShortMessage({6, "first"}).addShortMessage({6, "second"});
  write();
  // Partial records that would match if they were whole.
  Bytes mailTail(mail::kRecordSize - 1, 0x5C);
  mailTail[mail::kPartyUserA] = 6;
  mailTail[mail::kPartyUserA + 1] = 0;
  Bytes shortTail(shortmsg::kRecordSize - 1, 0x3A);
  Bytes mailBytes = board_.mailBytes();
  mailBytes.insert(mailBytes.end(), mailTail.begin(), mailTail.end());
  Bytes shortBytes = board_.shortMessageBytes();
  shortBytes.insert(shortBytes.end(), shortTail.begin(), shortTail.end());
  writeBytes(mailPath(), mailBytes);
  writeBytes(shortPath(), shortBytes);

  markUserMail(posixEnv(), mailPath(), 6);
  clearUserShortMessages(posixEnv(), shortPath(), 6);
  markMail(mailBytes, 0);
  markMail(mailBytes, 1);
  clearMessage(shortBytes, 0);
  clearMessage(shortBytes, 1);
  EXPECT_EQ(readBytes(mailPath()), mailBytes);
  EXPECT_EQ(readBytes(shortPath()), shortBytes);
}

// Of a message's length byte and user number only the bytes that change are
// written: an empty text keeps its length byte, and user 255 (0x00FF) the
// low byte of its number.
TEST_F(MailCleanupTest, ClearsEveryShortMessageForTheUserAndKeepsItsCharacters) {
  board_.addShortMessage({255, "Hello five"})
      .addShortMessage({7, "Hi seven"})
      .addShortMessage({-1, "nobody"})
      .addShortMessage({255, ""})
      .addShortMessage({0x01FF, "low byte only"});
  write();
  FaultEnv env;
  clearUserShortMessages(env, shortPath(), 255);
  Bytes expected = board_.shortMessageBytes();
  clearMessage(expected, 0);
  clearMessage(expected, 3);
  EXPECT_EQ(readBytes(shortPath()), expected);
  // Message 0: its length byte, the high byte of its number; message 3: that
  // byte only.
  EXPECT_EQ(env.count(FaultOp::kWrite, "shortmsg.dat"), 3);
  EXPECT_EQ(env.bytesWritten("shortmsg.dat"), 3);
  // The text stays where it was, behind a length of 0.
  const Bytes after = readBytes(shortPath());
  EXPECT_EQ(std::string(after.begin() + 1, after.begin() + 11), "Hello five");
}

TEST_F(MailCleanupTest, MessageWithoutUserIsNeverTouched) {
  board_.addShortMessage({-1, ""})
      .addShortMessage({12, "for twelve"})
      .addShortMessage({-1, "gone"});
  write();
  FaultEnv env;
  clearUserShortMessages(env, shortPath(), 12);
  clearUserShortMessages(env, shortPath(), 12);  // a second call finds nothing
  Bytes expected = board_.shortMessageBytes();
  clearMessage(expected, 1);
  EXPECT_EQ(readBytes(shortPath()), expected);
  EXPECT_EQ(env.count(FaultOp::kWrite, "shortmsg.dat"), 2);
}

TEST_F(MailCleanupTest, MissingFilesStopWithTheirMessage) {
  TempDir empty;
  const StopKind mailOpen{StopFile::kMail, StopOp::kOpen};
  const StopKind shortOpen{StopFile::kShortMessages, StopOp::kOpen};
  EXPECT_TRUE(
      stopsWith([&] { markUserMail(posixEnv(), empty / "email.hdr", 2); }, mailOpen, kNoMailFile));
  EXPECT_TRUE(stopsWith([&] { clearUserShortMessages(posixEnv(), empty / "shortmsg.dat", 2); },
                        shortOpen, kNoShortFile));
  EXPECT_FALSE(fileExists(empty / "email.hdr"));
  EXPECT_FALSE(fileExists(empty / "shortmsg.dat"));
  // A directory in the place of the file, and a missing directory.
  ::mkdir((empty / "email.hdr").c_str(), 0777);
  ::mkdir((empty / "shortmsg.dat").c_str(), 0777);
  EXPECT_TRUE(
      stopsWith([&] { markUserMail(posixEnv(), empty / "email.hdr", 2); }, mailOpen, kNoMailFile));
  EXPECT_TRUE(stopsWith([&] { clearUserShortMessages(posixEnv(), empty / "shortmsg.dat", 2); },
                        shortOpen, kNoShortFile));
  EXPECT_TRUE(stopsWith([&] { markUserMail(posixEnv(), empty / "mail/email.hdr", 2); }, mailOpen,
                        kNoMailFile));
}

// A stop leaves the file as it is at that moment: earlier matches stay
// rewritten, a failed write keeps what it stored.
TEST_F(MailCleanupTest, MailFailuresStopAndUndoNothing) {
  // Records 0, 2 and 3 name user 5.
  board_.addMail({5, 1}).addMail({2, 3}).addMail({4, 5}).addMail({5, 8});
  write();
  const Bytes original = board_.mailBytes();
  struct Case {
    const char* what;
    Fault fault;
    const char* message;
    StopOp op;
    std::vector<size_t> marked;
  };
  // The walk asks where it begins, seeks to its one block and reads it; each
  // change seeks to its record and reads it again, then seeks to its status
  // byte and writes that byte.
  const Case cases[] = {
      {"second write stores nothing",
       {FaultOp::kWrite, "email.hdr", 2, 0, ENOSPC},
       kMailSaveFailed,
       StopOp::kWrite,
       {0}},
      {"second write fails after the disk took the status byte",
       {FaultOp::kWrite, "email.hdr", 2, 1, ENOSPC},
       kMailSaveFailed,
       StopOp::kWrite,
       {0, 2}},
      {"first write stores nothing",
       {FaultOp::kWrite, "EMAIL.HDR", 1, 0, ENOSPC},
       kMailSaveFailed,
       StopOp::kWrite,
       {}},
      {"tell where the walk begins",
       {FaultOp::kTell, "email.hdr", 1},
       kGetMarker,
       StopOp::kPosition,
       {}},
      {"seek to the block", {FaultOp::kSeek, "email.hdr", 1}, kSetMarker, StopOp::kPosition, {}},
      {"seek back to the second match, after a rewrite",
       {FaultOp::kSeek, "email.hdr", 4},
       kSetMarker,
       StopOp::kPosition,
       {0}},
      {"seek back to the third match, after two rewrites",
       {FaultOp::kSeek, "email.hdr", 6},
       kSetMarker,
       StopOp::kPosition,
       {0, 2}},
      {"open", {FaultOp::kOpen, "email.hdr", 1}, kNoMailFile, StopOp::kOpen, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(mailPath(), original);
    FaultEnv env;
    env.add(c.fault);
    EXPECT_TRUE(
        stopsWith([&] { markUserMail(env, mailPath(), 5); }, {StopFile::kMail, c.op}, c.message));
    EXPECT_TRUE(env.triggered());
    Bytes expected = original;
    for (size_t r : c.marked)
      markMail(expected, r);
    EXPECT_EQ(readBytes(mailPath()), expected);
  }
}

TEST_F(MailCleanupTest, ShortMessageFailuresStopAndUndoNothing) {
  board_.addShortMessage({3, "one"}).addShortMessage({4, "two"}).addShortMessage({3, "three"});
  write();
  const Bytes original = board_.shortMessageBytes();
  const auto lengthCleared = [](size_t record) {
    return [record](Bytes& b) { b[shortMessageOffset(record) + shortmsg::kTextLength] = 0; };
  };
  struct Case {
    const char* what;
    Fault fault;
    const char* message;
    StopOp op;
    std::vector<size_t> cleared;
    std::function<void(Bytes&)> partly;  // what the failing write left of its record
  };
  // Message 0 read again, its length byte written, its user number; then
  // message 2 read again, and its writes.
  const Case cases[] = {
      {"the first length byte's write fails after the disk took it",
       {FaultOp::kWrite, "shortmsg.dat", 1, 1, ENOSPC},
       kShortSaveFailed,
       StopOp::kWrite,
       {},
       lengthCleared(0)},
      {"the first user number's write stores its low byte",
       {FaultOp::kWrite, "shortmsg.dat", 2, 1, ENOSPC},
       kShortSaveFailed,
       StopOp::kWrite,
       {},
       [&](Bytes& b) {
         lengthCleared(0)(b);
         b[shortMessageOffset(0) + shortmsg::kUserNumber] = 0xFF;  // 3 was 0x03 0x00
       }},
      {"the second message's length byte, nothing stored",
       {FaultOp::kWrite, "shortmsg.dat", 3, 0, ENOSPC},
       kShortSaveFailed,
       StopOp::kWrite,
       {0},
       [](Bytes&) {}},
      {"seek to the second message, after the first one's writes",
       {FaultOp::kSeek, "shortmsg.dat", 5},
       kSetMarker,
       StopOp::kPosition,
       {0},
       [](Bytes&) {}},
      {"tell before the first read",
       {FaultOp::kTell, "shortmsg.dat", 1},
       kGetMarker,
       StopOp::kPosition,
       {},
       [](Bytes&) {}},
      {"open", {FaultOp::kOpen, "shortmsg.dat", 1}, kNoShortFile, StopOp::kOpen, {}, [](Bytes&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(shortPath(), original);
    FaultEnv env;
    env.add(c.fault);
    EXPECT_TRUE(stopsWith([&] { clearUserShortMessages(env, shortPath(), 3); },
                          {StopFile::kShortMessages, c.op}, c.message));
    EXPECT_TRUE(env.triggered());
    Bytes expected = original;
    for (size_t r : c.cleared)
      clearMessage(expected, r);
    c.partly(expected);
    EXPECT_EQ(readBytes(shortPath()), expected);
  }
}

}  // namespace
}  // namespace harrowix
