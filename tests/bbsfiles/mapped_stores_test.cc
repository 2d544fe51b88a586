// Stores through a shared mapping: the same bytes and the same new
// modification times as the write path, and a store that fails or faults
// stops the run as a failed write does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "support/board_builder.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/run_helpers.h"
#include "support/stops.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kMailSaveFailed[] = "\n\aError Saving email record!\a";

const char* const kBoardFiles[] = {"Vellomar.dat", "users.dat",    "users.idx",     "email.hdr",
                                   "shortmsg.dat", "Harrowix.DAT", "logs/SYSOP.LOG"};

struct BoardCase {
  const char* label;
  std::function<void(BoardBuilder&)> build;
};

void ageBoard(const TempDir& dir) {
  for (const char* name : kBoardFiles) {
    if (fileExists(dir / name)) ageFile(dir / name);
  }
}

// A file's modification time; -1 while it does not exist.
int64_t modifiedOrNone(const std::string& path) {
  return fileExists(path) ? modifiedNanos(path) : -1;
}

TEST(MappedStoresTest, MappedAndWritePathsLeaveTheSameBytesAndTheSameNewTimes) {
  const BoardCase cases[] = {
      {"users with mail and messages, one already marked",
       [](BoardBuilder& b) {
         for (int i = 0; i < 12; ++i)
           b.addUser(makeUser("U" + std::to_string(i + 2),
                              storedDaysBefore(kToday, i % 3 == 0 ? 400 : 20)));
         for (int16_t a = 2; a < 14; ++a)
           b.addMail({a, static_cast<int16_t>(15 - a), a == 5}).addShortMessage({a, "hi"});
       }},
      {"weeded users without mail or messages, messages for nobody",
       [](BoardBuilder& b) {
         b.addUser(makeUser("OLD", storedDaysBefore(kToday, 900)));
         b.addUser(makeUser("NEW", storedDaysBefore(kToday, 1)));
         b.addMail({3, 3}).addShortMessage({-1, "gone"}).addShortMessage({3, "x"});
       }},
      {"nobody weeded",
       [](BoardBuilder& b) {
         b.addUser(makeUser("NEW", storedDaysBefore(kToday, 1)));
         b.addMail({2, 2}).addShortMessage({2, "x"});
       }},
      {"many records across pages, partial records at the ends",
       [](BoardBuilder& b) {
         for (int i = 0; i < 40; ++i)
           b.addUser(makeUser("U" + std::to_string(i + 2),
                              storedDaysBefore(kToday, i % 2 == 0 ? 300 : 30)));
         for (int i = 0; i < 400; ++i)
           b.addMail({static_cast<int16_t>(2 + i % 41), static_cast<int16_t>(2 + (i * 7) % 41)});
         for (int i = 0; i < 300; ++i)
           b.addShortMessage({static_cast<int16_t>(2 + (i * 3) % 41), "note"});
         b.trailingBytes("email.hdr", 100).trailingBytes("shortmsg.dat", 7);
       }},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.label);
    BoardBuilder board;
    c.build(board);
    board.indexAllUsers();
    TempDir mapped, written;
    board.write(mapped.path());
    board.write(written.path());
    ageBoard(mapped);
    ageBoard(written);
    std::vector<int64_t> mappedBefore, writtenBefore;
    for (const char* name : kBoardFiles) {
      mappedBefore.push_back(modifiedOrNone(mapped / name));
      writtenBefore.push_back(modifiedOrNone(written / name));
    }

    FaultEnv mappedEnv, writtenEnv;
    writtenEnv.refuseMapping();
    const InProcessResult a = runInProcess(mapped.path(), {"180"}, kToday, "", mappedEnv);
    const InProcessResult b = runInProcess(written.path(), {"180"}, kToday, "", writtenEnv);

    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    // The mapped run stored through its mappings: every record the write
    // path writes, the mapped path stores (or writes, after a mapping was
    // let go of for its size).
    const bool weeds = writtenEnv.count(FaultOp::kWrite, "users.dat") > 0;
    if (weeds) {
      EXPECT_GT(mappedEnv.count(FaultOp::kMap, "email.hdr"), 0);
      if (writtenEnv.count(FaultOp::kWrite, "email.hdr") > 0) {
        EXPECT_GT(mappedEnv.count(FaultOp::kStore, "email.hdr"), 0);
      }
      for (const char* name : {"email.hdr", "shortmsg.dat"}) {
        EXPECT_EQ(mappedEnv.count(FaultOp::kStore, name) + mappedEnv.count(FaultOp::kWrite, name),
                  writtenEnv.count(FaultOp::kWrite, name));
      }
    }
    for (size_t i = 0; i < std::size(kBoardFiles); ++i) {
      SCOPED_TRACE(kBoardFiles[i]);
      EXPECT_EQ(readBytes(mapped / kBoardFiles[i]), readBytes(written / kBoardFiles[i]));
      EXPECT_EQ(modifiedOrNone(mapped / kBoardFiles[i]) != mappedBefore[i],
                modifiedOrNone(written / kBoardFiles[i]) != writtenBefore[i]);
    }
  }
}

class MappedCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records 0, 2 and 3 name user 5.
    board_.addMail({5, 1}).addMail({2, 3}).addMail({4, 5}).addMail({5, 8});
    board_.write(dir_.path());
  }
  Bytes markedMail(const std::vector<size_t>& records) const {
    Bytes bytes = board_.mailBytes();
    for (size_t r : records)
      bytes[mailOffset(r) + mail::kStatus] |= mail::kDeletedBit;
    return bytes;
  }

  TempDir dir_;
  BoardBuilder board_;
};

// The nth store fails: the stores before it stay, the run stops with the
// file's save-failure message.
TEST_F(MappedCleanupTest, FailedStoreStopsLikeAFailedWrite) {
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    writeBytes(dir_ / "email.hdr", board_.mailBytes());
    FaultEnv env;
    env.add({FaultOp::kStore, "email.hdr", nth, 0, ENOSPC});
    MailCleanup cleanup(env, dir_ / "email.hdr", dir_ / "shortmsg.dat");
    const FatalStop stop = caughtStop([&] { cleanup.markUserMail(5); });
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kMail, StopOp::kWrite}));
    EXPECT_STREQ(stop.what(), kMailSaveFailed);
    EXPECT_EQ(stop.error(), ENOSPC);
    const std::vector<size_t> all = {0, 2, 3};
    EXPECT_EQ(readBytes(dir_ / "email.hdr"),
              markedMail(std::vector<size_t>(all.begin(), all.begin() + (nth - 1))));
  }
}

// An env whose files shrink to `keep` bytes right before a store, between
// the size check and the store, as another program might.
class ShrinkingEnv : public EnvWrapper {
 public:
  ShrinkingEnv(Env& base, off_t keep) : EnvWrapper(base), keep_(keep) {}
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = target().open(path, mode);
    if (!file) return nullptr;
    return std::make_unique<Shrinking>(std::move(file), keep_);
  }

 private:
  class Shrinking : public FileWrapper {
   public:
    Shrinking(std::unique_ptr<File> file, off_t keep) : FileWrapper(std::move(file)), keep_(keep) {}
    size_t store(const MappedSpan* spans, size_t count) override {
      if (::truncate(path().c_str(), keep_) != 0) return 0;
      return FileWrapper::store(spans, count);
    }

   private:
    off_t keep_;
  };
  off_t keep_;
};

// A store into pages the file no longer has raises SIGBUS: the run stops
// with the save-failure message, the stores before it stay, and a later
// fault is caught again.
TEST_F(MappedCleanupTest, FileShrunkUnderTheMappingStopsWithTheSaveFailure) {
  if (sysconf(_SC_PAGESIZE) > 4096) GTEST_SKIP() << "the board's records fit in one page";
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    // Pages of 4 KiB: a file of 20 records spans two; shrunk to one page,
    // records 0 to 12 stay whole and a store into record 13 faults.
    BoardBuilder board;
    for (int i = 0; i < 20; ++i)
      board.addMail({static_cast<int16_t>(i == 3 || i == 14 ? 5 : 7), 8});
    board.write(dir_.path());
    ShrinkingEnv env(posixEnv(), 4096);
    MailCleanup cleanup(env, dir_ / "email.hdr", dir_ / "shortmsg.dat");
    const FatalStop stop = caughtStop([&] { cleanup.markUserMail(5); });
    EXPECT_EQ(stop.kind(), (StopKind{StopFile::kMail, StopOp::kWrite}));
    EXPECT_STREQ(stop.what(), kMailSaveFailed);
    EXPECT_EQ(stop.path(), dir_ / "email.hdr");
    Bytes expected = board.mailBytes();
    expected.resize(4096);
    expected[mailOffset(3) + mail::kStatus] |= mail::kDeletedBit;
    EXPECT_EQ(readBytes(dir_ / "email.hdr"), expected);
  }
}

}  // namespace
}  // namespace harrowix::testkit
