// A journal the programs read takes memory of the order of its largest
// record, whatever its size: a sparse journal of 1 GiB, damaged right after
// its two runs, is answered at once by all three programs with the damage
// message, and none of them grows much beyond what it takes to show its
// usage text. Each runs as a process of its own, its peak resident set as
// wait4 reports it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/journal_samples.h"
#include "support/run_helpers.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const CalendarDate kToday{2026, 3, 15};
constexpr int64_t kSparseSize = int64_t{1} << 30;
// What reading the journal may add to a program's peak, far below the
// journal's size.
constexpr long kMostAddedKb = 64 * 1024;

struct Peak {
  int status;
  std::string out, err;
  long kb;
};

using Spawn = std::function<std::unique_ptr<Spawned>(
    const std::vector<std::string>& args, const std::string& directory, const SpawnOptions&)>;

Peak peakOf(const Spawn& spawn, const std::vector<std::string>& args,
            const std::string& directory) {
  const std::unique_ptr<Spawned> child = spawn(args, directory, SpawnOptions{});
  child->closeInput();
  const int status = child->wait();
  return {status, child->output(), child->errors(), child->peakResidentKb()};
}

std::unique_ptr<Spawned> spawnReport(const std::vector<std::string>& args,
                                     const std::string& directory, const SpawnOptions& options) {
  return std::make_unique<Spawned>(HARROWIX_REPORT_BINARY, args, directory, options);
}

TEST(JournalMemoryTest, ALargeSparseJournalIsAnsweredInLittleMemory) {
  TempDir dir;
  twoRunBoard(kToday).write(dir.path());
  ASSERT_EQ(runInProcess(dir.path(), {"180", "/Y"}, kToday).status, 0);
  ASSERT_EQ(runInProcess(dir.path(), {"3", "/Y"}, kToday).status, 0);
  // Zeros after the two runs: a record of type 0, which no version writes.
  ASSERT_EQ(::truncate((dir / "data/Harrowix.UND").c_str(), kSparseSize), 0);

  const std::string damaged = "data/Harrowix.UND is damaged";
  struct Case {
    const char* name;
    Spawn spawn;
    std::vector<std::string> args;
    int status;
    std::string says;  // on standard output
    std::string line;  // the start of standard error, empty when it has none
  };
  const Case cases[] = {
      {"harrowix",
       spawnHarrowix,
       {"180", "/Y"},
       1,
       "Error reading Harrowix.UND!",
       "harrowix: " + damaged},
      {"harrowix-undo",
       spawnUndo,
       {"--yes"},
       1,
       "Error reading Harrowix.UND!",
       "harrowix-undo: " + damaged},
      {"harrowix-undo",
       spawnUndo,
       {"--list"},
       1,
       "Error reading Harrowix.UND!",
       "harrowix-undo: " + damaged},
      {"harrowix-report",
       spawnReport,
       {"180"},
       0,
       "Cannot undo     Error reading Harrowix.UND!",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.front());
    const Peak usage = peakOf(c.spawn, {"--help"}, dir.path());
    ASSERT_EQ(usage.status, 0);
    const Peak read = peakOf(c.spawn, c.args, dir.path());
    EXPECT_EQ(read.status, c.status) << read.out << read.err;
    EXPECT_NE(read.out.find(c.says), std::string::npos) << read.out;
    EXPECT_EQ(read.err.substr(0, c.line.size()), c.line) << read.err;
    EXPECT_LT(read.kb, usage.kb + kMostAddedKb) << "--help alone: " << usage.kb << " KiB";
  }
}

}  // namespace
}  // namespace harrowix::testkit
