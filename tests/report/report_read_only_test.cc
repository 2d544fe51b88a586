// The report never changes the board: no byte, no modification time, no new
// file, and every file it opens it opens for reading only.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "report_boards.h"
#include "support/process.h"

namespace harrowix::testkit {
namespace {

// Passes everything to the real file system and notes every open, rename and
// removal.
class RecordingEnv : public EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(posixEnv()) {}
  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    opens.emplace_back(path, mode);
    return target().open(path, mode);
  }
  bool rename(const std::string& from, const std::string& to) override {
    renames.emplace_back(from, to);
    return target().rename(from, to);
  }
  bool remove(const std::string& path) override {
    removals.push_back(path);
    return target().remove(path);
  }

  std::vector<std::pair<std::string, OpenMode>> opens;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> removals;
};

// A board with its data and mail in directories of their own, a log, and
// every file's time set back so any rewrite would show.
std::unique_ptr<TempDir> agedBoard(const CalendarDate& today) {
  auto dir = std::make_unique<TempDir>();
  BoardBuilder board = variedBoard(VariedBoardPlan{11, 90, 30, 40, 20, true, true}, today);
  board.dataDirectory("data/").mailDirectory("mail/");
  board.write(dir->path());
  writeText(*dir / "logs/SYSOP.LOG", "Earlier entry\r\n");
  for (const auto& [path, file] : snapshot(dir->path())) {
    if (path.back() != '/') ageFile(*dir / path);
  }
  return dir;
}

TEST(ReportReadOnlyTest, InProcessReportsOpenEveryFileForReadingOnly) {
  const CalendarDate today{2026, 6, 15};
  const std::unique_ptr<TempDir> dir = agedBoard(today);
  const auto before = snapshot(dir->path());
  const std::vector<std::vector<std::string>> argSets = {{}, {"90"}, {"--csv"}, {"--csv", "1"}};
  for (const auto& args : argSets) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    RecordingEnv env;
    const ReportRun run = runReportIn(dir->path(), args, today, false, env);
    EXPECT_EQ(run.status, 0) << run.errors;
    // Vellomar.dat, users.dat, email.hdr, shortmsg.dat, users.idx, Harrowix.DAT.
    EXPECT_GE(env.opens.size(), 6u);
    for (const auto& [path, mode] : env.opens)
      EXPECT_EQ(mode, OpenMode::kRead) << path;
    EXPECT_TRUE(env.renames.empty());
    EXPECT_TRUE(env.removals.empty());
  }
  EXPECT_EQ(snapshot(dir->path()), before);
}

TEST(ReportReadOnlyTest, TheBuiltProgramChangesNoByteAndNoTime) {
  const CalendarDate today = SystemClock().localDate();
  const std::unique_ptr<TempDir> dir = agedBoard(today);
  const auto before = snapshot(dir->path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"90"}, {"--csv", "90"}, {}, {"--help"}}) {
    const ProcessResult result = runProcess(HARROWIX_REPORT_BINARY, args, dir->path());
    EXPECT_EQ(result.status, 0) << result.out;
  }
  const auto after = snapshot(dir->path());
  EXPECT_EQ(after.size(), before.size()) << "no file added or removed";
  for (const auto& [path, file] : before) {
    SCOPED_TRACE(path);
    ASSERT_EQ(after.count(path), 1u);
    EXPECT_TRUE(sameBytes(after.at(path).bytes, file.bytes));
    EXPECT_EQ(after.at(path).modified, file.modified);
  }
}

}  // namespace
}  // namespace harrowix::testkit
