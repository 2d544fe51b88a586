// A MailCleanup that remembers where each user's records lie must change
// exactly what the one-off cleanup changes, with the same writes, and must
// notice when something else changed a file between two calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix {
namespace {

using testkit::ageFile;
using testkit::BoardBuilder;
using testkit::Bytes;
using testkit::caughtStop;
using testkit::FaultEnv;
using testkit::FaultOp;
using testkit::mailOffset;
using testkit::readBytes;
using testkit::shortMessageOffset;
using testkit::TempDir;
using testkit::writeBytes;

// A board whose mail and messages link users 2 to 9 in many ways, with
// records naming the same user twice and users never weeded.
BoardBuilder linkedBoard() {
  BoardBuilder board;
  for (int16_t a = 2; a < 10; ++a) {
    for (int16_t b = 2; b < 10; b += 3)
      board.addMail({a, b, (a + b) % 4 == 0});
    board.addShortMessage({a, "note"}).addShortMessage({-1, "gone"});
  }
  board.addMail({-1, 4}).addMail({12, 12});
  return board;
}

TEST(MailCleanupMemoryTest, ChangesWhatTheOneOffCleanupChangesWithTheSameWrites) {
  const std::vector<int16_t> weeded = {4, 2, 9, 5, 4, 7};
  TempDir remembered, oneOff;
  linkedBoard().write(remembered.path());
  linkedBoard().write(oneOff.path());

  FaultEnv countingA, countingB;
  MailCleanup cleanup(countingA, remembered / "email.hdr", remembered / "shortmsg.dat");
  for (int16_t user : weeded) {
    int statusBefore[2];
    for (int f = 0; f < 2; ++f)
      statusBefore[f] = countingA.count(FaultOp::kStatus, f == 0 ? "email.hdr" : "shortmsg.dat");
    cleanup.markUserMail(user);
    cleanup.clearUserShortMessages(user);
    markUserMail(countingB, oneOff / "email.hdr", user);
    clearUserShortMessages(countingB, oneOff / "shortmsg.dat", user);
    SCOPED_TRACE(user);
    EXPECT_EQ(readBytes(remembered / "email.hdr"), readBytes(oneOff / "email.hdr"));
    EXPECT_EQ(readBytes(remembered / "shortmsg.dat"), readBytes(oneOff / "shortmsg.dat"));
    for (int f = 0; f < 2; ++f) {
      const char* file = f == 0 ? "email.hdr" : "shortmsg.dat";
      EXPECT_EQ(countingA.count(FaultOp::kWrite, file), countingB.count(FaultOp::kWrite, file));
      // Each call asks once for the status of the path (the first to look
      // up its name); the file is opened once and stays open.
      EXPECT_EQ(countingA.count(FaultOp::kStatus, file) - statusBefore[f], 1);
      EXPECT_EQ(countingA.count(FaultOp::kOpen, file), 1);
      EXPECT_EQ(countingA.count(FaultOp::kClose, file), 0);
    }
  }
  // Later calls read only the records they change, not the whole file.
  EXPECT_LT(countingA.bytesRead("email.hdr"), countingB.bytesRead("email.hdr") / 2);
}

// Finding lists the user's records, by number, with the bytes the file holds,
// and changes nothing; the store then changes exactly those records.
TEST(MailCleanupMemoryTest, FindListsTheRecordsAndTheirBytesAndChangesNothing) {
  TempDir dir;
  linkedBoard().write(dir.path());
  MailCleanup cleanup(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  // The first find walks, the later ones use the map; each user has one
  // message, gone once emptied.
  const std::pair<int16_t, size_t> calls[] = {{5, 1}, {8, 1}, {5, 0}};
  for (const auto& [user, messageCount] : calls) {
    SCOPED_TRACE(user);
    const Bytes mailBefore = readBytes(dir / "email.hdr");
    std::vector<FoundRecord> found = cleanup.findUserMail(user);
    EXPECT_EQ(readBytes(dir / "email.hdr"), mailBefore);
    std::vector<uint32_t> expectedIndices;
    for (size_t r = 0; r * mail::kRecordSize < mailBefore.size(); ++r) {
      if (mailHeaderUsers(&mailBefore[mailOffset(r)]).contains(user))
        expectedIndices.push_back(static_cast<uint32_t>(r));
    }
    ASSERT_EQ(found.size(), expectedIndices.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].index, expectedIndices[i]);
      const auto at = mailBefore.begin() + static_cast<long>(mailOffset(found[i].index));
      EXPECT_EQ(found[i].bytes, Bytes(at, at + static_cast<long>(mail::kRecordSize)));
    }
    cleanup.storeUserMail(found);
    Bytes expected = mailBefore;
    for (const uint32_t r : expectedIndices)
      expected[mailOffset(r) + mail::kStatus] |= mail::kDeletedBit;
    EXPECT_EQ(readBytes(dir / "email.hdr"), expected);

    const Bytes shortBefore = readBytes(dir / "shortmsg.dat");
    std::vector<FoundRecord> messages = cleanup.findUserShortMessages(user);
    EXPECT_EQ(readBytes(dir / "shortmsg.dat"), shortBefore);
    ASSERT_EQ(messages.size(), messageCount);
    for (const FoundRecord& m : messages)
      EXPECT_EQ(decodeInt16(&m.bytes[shortmsg::kUserNumber]), user);
    cleanup.storeUserShortMessages(messages);
  }
}

TEST(MailCleanupMemoryTest, FileChangedByAnotherProgramIsWalkedAgain) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({2, 3}).addMail({4, 5}).addShortMessage({3, "a"}).addShortMessage({6, "b"});
  board.write(dir.path());
  MailCleanup cleanup(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  cleanup.markUserMail(2);
  cleanup.clearUserShortMessages(3);

  // Same size, other contents: record 1 now names user 6; the file's time
  // is set back so only the comparison of what the program left can tell.
  Bytes mail = readBytes(dir / "email.hdr");
  mail[mailOffset(1) + mail::kPartyUserA] = 6;
  writeBytes(dir / "email.hdr", mail);
  ageFile(dir / "email.hdr");
  // Grown: a new message for user 6.
  Bytes messages = readBytes(dir / "shortmsg.dat");
  Bytes extra(messages.begin() + static_cast<long>(shortMessageOffset(1)),
              messages.begin() + static_cast<long>(shortMessageOffset(2)));
  messages.insert(messages.end(), extra.begin(), extra.end());
  writeBytes(dir / "shortmsg.dat", messages);

  cleanup.markUserMail(6);
  cleanup.clearUserShortMessages(6);
  const Bytes markedMail = readBytes(dir / "email.hdr");
  EXPECT_EQ(markedMail[mailOffset(1) + mail::kStatus] & mail::kDeletedBit, mail::kDeletedBit);
  const Bytes cleared = readBytes(dir / "shortmsg.dat");
  for (size_t record : {1u, 2u}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(cleared[shortMessageOffset(record) + shortmsg::kTextLength], 0);
    EXPECT_EQ(cleared[shortMessageOffset(record) + shortmsg::kUserNumber], 0xFF);
  }
}

// Another file put in the place of one the program holds open, with the same
// size and modification time, is opened and walked: the held file is no
// longer the board's.
TEST(MailCleanupMemoryTest, FileReplacedUnderItsNameIsOpenedAndWalkedAgain) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({2, 3}).addMail({4, 5}).addShortMessage({3, "a"}).addShortMessage({6, "b"});
  board.write(dir.path());
  FaultEnv env;
  MailCleanup cleanup(env, dir / "email.hdr", dir / "shortmsg.dat");
  cleanup.markUserMail(2);
  cleanup.clearUserShortMessages(3);

  struct stat held;
  ASSERT_EQ(::stat((dir / "email.hdr").c_str(), &held), 0);
  Bytes mail = readBytes(dir / "email.hdr");
  mail[mailOffset(1) + mail::kPartyUserA] = 6;  // record 1 now names user 6
  writeBytes(dir / "email.new", mail);
  const timespec times[2] = {held.st_atim, held.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "email.new").c_str(), times, 0), 0);
  ASSERT_EQ(::rename((dir / "email.new").c_str(), (dir / "email.hdr").c_str()), 0);

  cleanup.markUserMail(6);
  EXPECT_EQ(env.count(FaultOp::kOpen, "email.hdr"), 2);
  mail[mailOffset(1) + mail::kStatus] |= mail::kDeletedBit;
  EXPECT_EQ(readBytes(dir / "email.hdr"), mail);
}

TEST(MailCleanupMemoryTest, FileThatDisappearsStopsWithItsMessage) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({2, 3}).addShortMessage({3, "a"});
  board.write(dir.path());
  MailCleanup cleanup(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  cleanup.markUserMail(2);
  ASSERT_EQ(::unlink((dir / "email.hdr").c_str()), 0);
  const FatalStop stop = caughtStop([&] { cleanup.markUserMail(3); });
  EXPECT_EQ(stop.kind(), (StopKind{StopFile::kMail, StopOp::kOpen}));
  EXPECT_STREQ(stop.what(), "\a\nCould not open Email.hdr!\a");
  EXPECT_EQ(stop.path(), dir / "email.hdr");
  EXPECT_EQ(stop.error(), ENOENT);
}

}  // namespace
}  // namespace harrowix
