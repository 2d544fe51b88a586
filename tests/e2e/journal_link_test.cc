// A journal that is a symbolic link into another directory, as onto another
// mount (the seam refuses a rename between two directories with EXDEV, as
// the system refuses one between two mounts): a run that must drop a torn
// record and the oldest run, and an undo that must drop a torn record,
// rewrite it beside the file the link leads to and go on; the link stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_names.h"
#include "support/fault_env.h"
#include "support/files.h"
#include "support/journal_samples.h"
#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr char kKept[] = "elsewhere/kept.und";

// The start of a record as a write cut short leaves it.
void tearTail(const std::string& path) {
  Bytes bytes = readBytes(path);
  const Bytes done = encodeUserDone(3);
  bytes.insert(bytes.end(), done.begin(), done.end() - 2);
  writeBytes(path, bytes);
}

void expectLinkAndNoTemporary(const TempDir& dir) {
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "data/Harrowix.UND").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  for (const char* place : {"data/", "elsewhere/"})
    EXPECT_FALSE(fileExists(dir / (std::string(place) + kUndoJournalTempName))) << place;
}

TEST(JournalLinkTest, ARunAndAnUndoRewriteALinkedJournalBesideItsFile) {
  TempDir dir;
  twoRunBoard(kToday).write(dir.path());
  // Sixteen earlier runs that each weeded a user, so the second run here
  // drops the oldest.
  ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
  Bytes earlier = journalFileHeader();
  for (uint32_t serial = 1; serial <= 16; ++serial) {
    for (const Bytes& record :
         {encodeRunHeader(sampleRunHeader(serial)), encodeUserChange(sampleWeededUser(9))})
      earlier.insert(earlier.end(), record.begin(), record.end());
  }
  writeBytes(dir / kKept, earlier);
  ASSERT_EQ(::symlink("../elsewhere/kept.und", (dir / "data/Harrowix.UND").c_str()), 0);
  FaultEnv env;
  env.refuseRenamesAcrossDirectories(kUndoJournalTempName);

  const InProcessResult first = runInProcess(dir.path(), {"180", "/Y"}, kToday, "", env);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  tearTail(dir / kKept);
  const InProcessResult second = runInProcess(dir.path(), {"3", "/Y"}, kToday, "", env);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.err, "");
  expectLinkAndNoTemporary(dir);
  Journal j = parsedJournal(readBytes(dir / kKept));
  EXPECT_FALSE(j.tornTail);
  ASSERT_EQ(j.runs.size(), 17u);
  EXPECT_EQ(j.runs.front().header.serial, 2u);
  EXPECT_EQ(j.lastSerial(), 18u);

  tearTail(dir / kKept);
  const InProcessResult undo = runUndoInProcess(dir.path(), {"--yes"}, kToday, "", env);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.err, "");
  expectLinkAndNoTemporary(dir);
  j = parsedJournal(readBytes(dir / kKept));
  EXPECT_FALSE(j.tornTail);
  ASSERT_EQ(j.runs.size(), 17u);
  EXPECT_TRUE(j.runs.back().undone);
  EXPECT_EQ(j.runs.back().usersRestored, 1u);
}

}  // namespace
}  // namespace harrowix::testkit
