// A MailCleanup that keeps what its first walk of a file found must change
// exactly what the one-off cleanup changes, with the same writes, answer
// every find as the file holds the records then, reading nothing again for
// the users it keeps, and notice when something else changed a file between
// two calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/user_set.h"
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

std::vector<FoundRecord> mailOf(const Bytes& file, int16_t user);
std::vector<FoundRecord> messagesOf(const Bytes& file, int16_t user);

TEST(MailCleanupMemoryTest, ChangesWhatTheOneOffCleanupChangesWithTheSameWrites) {
  const std::vector<int16_t> weeded = {4, 2, 9, 5, 4, 7};
  TempDir remembered, oneOff;
  linkedBoard().write(remembered.path());
  linkedBoard().write(oneOff.path());

  FaultEnv countingA, countingB;
  MailCleanup cleanup(countingA, remembered / "email.hdr", remembered / "shortmsg.dat");
  int64_t readAgain[2] = {0, 0};  // each record stored is read again just before
  for (int16_t user : weeded) {
    int statusBefore[2];
    size_t stores[2];
    for (int f = 0; f < 2; ++f) {
      const char* file = f == 0 ? "email.hdr" : "shortmsg.dat";
      statusBefore[f] = countingA.count(FaultOp::kStatus, file);
      const Bytes now = readBytes(remembered / file);
      stores[f] = (f == 0 ? mailOf(now, user) : messagesOf(now, user)).size();
      readAgain[f] +=
          static_cast<int64_t>(stores[f] * (f == 0 ? mail::kRecordSize : shortmsg::kRecordSize));
    }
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
      // Each find asks once which file the path names (the first to look
      // up its name), a store that has records once after it;
      // the file is opened once and stays open.
      EXPECT_EQ(countingA.count(FaultOp::kStatus, file) - statusBefore[f], stores[f] > 0 ? 2 : 1);
      EXPECT_EQ(countingA.count(FaultOp::kOpen, file), 1);
      EXPECT_EQ(countingA.count(FaultOp::kClose, file), 0);
      EXPECT_EQ(countingA.bytesWritten(file), countingB.bytesWritten(file));
    }
  }
  // Each file is read once, whole, by the first call, and each record again
  // right before its store.
  for (int f = 0; f < 2; ++f) {
    const char* file = f == 0 ? "email.hdr" : "shortmsg.dat";
    EXPECT_EQ(countingA.bytesRead(file),
              static_cast<int64_t>(readBytes(remembered / file).size()) + readAgain[f]);
  }
}

// The records of the user as the file holds them now: the mail headers with
// their status bytes, the short messages with their length bytes and users.
std::vector<FoundRecord> mailOf(const Bytes& file, int16_t user) {
  std::vector<FoundRecord> found;
  for (size_t r = 0; (r + 1) * mail::kRecordSize <= file.size(); ++r) {
    if (!mailHeaderUsers(&file[mailOffset(r)]).contains(user)) continue;
    FoundRecord record;
    record.index = static_cast<uint32_t>(r);
    record.status = file[mailOffset(r) + mail::kStatus];
    found.push_back(record);
  }
  return found;
}

std::vector<FoundRecord> messagesOf(const Bytes& file, int16_t user) {
  std::vector<FoundRecord> found;
  for (size_t r = 0; (r + 1) * shortmsg::kRecordSize <= file.size(); ++r) {
    const uint8_t* record = &file[shortMessageOffset(r)];
    if (decodeInt16(record + shortmsg::kUserNumber) != user) continue;
    FoundRecord message;
    message.index = static_cast<uint32_t>(r);
    message.textLength = record[shortmsg::kTextLength];
    message.userNumber = user;
    found.push_back(message);
  }
  return found;
}

// The records found, as text for a readable comparison.
std::string shown(const std::vector<FoundRecord>& found) {
  std::string text;
  for (const FoundRecord& r : found) {
    text += "#" + std::to_string(r.index) + " status " + std::to_string(r.status) + " length " +
            std::to_string(r.textLength) + " user " + std::to_string(r.userNumber) + "; ";
  }
  return text;
}

// The run's two rounds: a first look finds every candidate's records before
// anything changes, then the pass finds each weeded user's records again and
// stores them. Every find answers as the file holds the records at that
// moment, stores leave what the one-off cleanup leaves, and a cleanup told
// the candidates reads a file again only for a user outside them.
TEST(MailCleanupMemoryTest, AFirstLookThenThePassAnswerAsTheFileHoldsTheRecords) {
  const std::vector<int16_t> candidates = {2, 4, 5, 9};
  // 7 is weeded though no candidate; 3 is looked at and spared.
  const std::vector<int16_t> lookedAt = {2, 3, 4, 5, 9};
  const std::vector<int16_t> weeded = {2, 4, 7, 5, 9};
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told the candidates" : "keeping every user");
    TempDir dir, oneOff;
    linkedBoard().write(dir.path());
    linkedBoard().write(oneOff.path());
    FaultEnv env;
    MailCleanup cleanup(env, dir / "email.hdr", dir / "shortmsg.dat");
    if (told) cleanup.keepOnly(UserSet(candidates));
    const auto findsAsTheFileHolds = [&](int16_t user) {
      SCOPED_TRACE(user);
      EXPECT_EQ(shown(cleanup.findUserMail(user)),
                shown(mailOf(readBytes(dir / "email.hdr"), user)));
      EXPECT_EQ(shown(cleanup.findUserShortMessages(user)),
                shown(messagesOf(readBytes(dir / "shortmsg.dat"), user)));
    };
    for (const int16_t user : lookedAt)
      findsAsTheFileHolds(user);
    for (const int16_t user : lookedAt)
      findsAsTheFileHolds(user);    // asked again, still before any store
    int64_t readAgain[2] = {0, 0};  // each record stored is read again just before
    for (const int16_t user : weeded) {
      findsAsTheFileHolds(user);
      readAgain[0] += static_cast<int64_t>(mailOf(readBytes(dir / "email.hdr"), user).size() *
                                           mail::kRecordSize);
      readAgain[1] += static_cast<int64_t>(
          messagesOf(readBytes(dir / "shortmsg.dat"), user).size() * shortmsg::kRecordSize);
      cleanup.storeUserMail(cleanup.findUserMail(user));
      cleanup.storeUserShortMessages(cleanup.findUserShortMessages(user));
      findsAsTheFileHolds(user);  // after the store: as the store left them
      markUserMail(posixEnv(), oneOff / "email.hdr", user);
      clearUserShortMessages(posixEnv(), oneOff / "shortmsg.dat", user);
    }
    EXPECT_EQ(readBytes(dir / "email.hdr"), readBytes(oneOff / "email.hdr"));
    EXPECT_EQ(readBytes(dir / "shortmsg.dat"), readBytes(oneOff / "shortmsg.dat"));
    // User 7, outside the candidates, is found by a walk each time: five
    // finds of each file.
    // Each record stored is read again right before its write.
    const int walks = told ? 1 + 5 : 1;
    for (int f = 0; f < 2; ++f) {
      const char* file = f == 0 ? "email.hdr" : "shortmsg.dat";
      SCOPED_TRACE(file);
      EXPECT_EQ(env.bytesRead(file),
                walks * static_cast<int64_t>(readBytes(dir / file).size()) + readAgain[f]);
    }
  }
}

// Another program's changes of the same size, the file's modification time
// put back to the nanosecond, each right before the store it touches: the
// store decides each record from its bytes read just before its write. A
// file that grew is walked again.
TEST(MailCleanupMemoryTest, ChangesOfAnotherProgramAreToldByTheStore) {
  TempDir dir;
  BoardBuilder board;
  board.addMail({2, 3}).addMail({4, 6}).addMail({2, 9});
  board.addShortMessage({3, "a"}).addShortMessage({6, "b"});
  board.write(dir.path());
  Bytes start = readBytes(dir / "email.hdr");
  start[mailOffset(2) + mail::kStatus] = 0x5C;
  writeBytes(dir / "email.hdr", start);
  MailCleanup cleanup(posixEnv(), dir / "email.hdr", dir / "shortmsg.dat");
  const auto keepingTimes = [&](const char* name, const std::function<void(Bytes&)>& change) {
    struct stat held;
    ASSERT_EQ(::stat((dir / name).c_str(), &held), 0);
    Bytes bytes = readBytes(dir / name);
    change(bytes);
    writeBytes(dir / name, bytes);
    const timespec times[2] = {held.st_atim, held.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  };
  cleanup.markUserMail(3);
  Bytes expectedMail = readBytes(dir / "email.hdr");
  // Header 1 (4,6) now (5,8): user 4's store leaves it.
  std::vector<FoundRecord> found = cleanup.findUserMail(4);
  keepingTimes("email.hdr", [](Bytes& b) {
    b[mailOffset(1) + mail::kPartyUserA] = 5;
    b[mailOffset(1) + mail::kPartyUserB] = 8;
  });
  expectedMail[mailOffset(1) + mail::kPartyUserA] = 5;
  expectedMail[mailOffset(1) + mail::kPartyUserB] = 8;
  EXPECT_FALSE(cleanup.storeUserMail(found).complete);
  EXPECT_TRUE(cleanup.findUserMail(4).empty());
  // The BBS sets bit 0x02 of header 2 (0x5C): user 2's mark keeps it.
  found = cleanup.findUserMail(2);
  keepingTimes("email.hdr", [](Bytes& b) { b[mailOffset(2) + mail::kStatus] = 0x5E; });
  EXPECT_FALSE(cleanup.storeUserMail(found).complete);
  found = cleanup.findUserMail(2);
  EXPECT_TRUE(cleanup.storeUserMail(found).complete);
  expectedMail[mailOffset(0) + mail::kStatus] |= mail::kDeletedBit;
  expectedMail[mailOffset(2) + mail::kStatus] = 0x5F;
  EXPECT_EQ(readBytes(dir / "email.hdr"), expectedMail);
  // Message 0 given to user 6: user 3's store leaves it.
  found = cleanup.findUserShortMessages(3);
  keepingTimes("shortmsg.dat",
               [](Bytes& b) { b[shortMessageOffset(0) + shortmsg::kUserNumber] = 6; });
  const Bytes given = readBytes(dir / "shortmsg.dat");
  EXPECT_FALSE(cleanup.storeUserShortMessages(found).complete);
  EXPECT_EQ(readBytes(dir / "shortmsg.dat"), given);
  // Grown: a new message for user 6, found by a walk of the file.
  Bytes messages = readBytes(dir / "shortmsg.dat");
  Bytes extra(messages.begin() + static_cast<long>(shortMessageOffset(1)),
              messages.begin() + static_cast<long>(shortMessageOffset(2)));
  messages.insert(messages.end(), extra.begin(), extra.end());
  writeBytes(dir / "shortmsg.dat", messages);
  cleanup.clearUserShortMessages(6);
  const Bytes cleared = readBytes(dir / "shortmsg.dat");
  for (size_t record : {0u, 1u, 2u}) {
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
