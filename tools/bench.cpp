// bench: measures a weeding run on large generated boards against reading
// every file of the board once (cat) and against the work floor, the least
// work any run must do to turn the board into the run's result; reports the
// run's peak memory. Then the undo of a run on a board with a 16 MB index,
// and the report's outlook of that undo, against the run: the undo must
// stay within kUndoRunLimit times the run.
//
//   bench HARROWIX SAMPLE_BOARD WORK_FLOOR WORKDIR [RUNS]
//
// harrowix-undo and harrowix-report are taken from HARROWIX's directory.
// Each repetition times the three side by side, each on a fresh copy of the
// board whose files were flushed to disk first, so every page is clean in
// the page cache; the medians are shown.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Measured {
  double seconds = 0;
  long maxRssKb = 0;
  int status = -1;
};

// Runs a command in `dir` with stdin and stdout on /dev/null.
Measured runMeasured(const std::vector<std::string>& argv, const std::string& dir) {
  std::fflush(stdout);  // the child must not print what the parent has buffered
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::FILE* null = std::freopen("/dev/null", "r", stdin);
    null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  Measured m;
  m.seconds = std::chrono::duration<double>(end - start).count();
  m.maxRssKb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

void mustRun(const std::string& command) {
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A fresh copy of `master` at `copy`, every file flushed to disk.
void freshCopy(const std::string& master, const std::string& copy) {
  mustRun("rm -rf '" + copy + "' && cp -r '" + master + "' '" + copy + "' && find '" + copy +
          "' -type f -exec sync {} +");
}

// Whether two boards hold the same files with the same bytes.
bool sameBoard(const std::string& a, const std::string& b) {
  return std::system(("diff -r -q '" + a + "' '" + b + "' > /dev/null").c_str()) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Size {
  const char* label;
  int users, mail, shorts, stale;
};

// The undo of a run on a 16 MB index: 32,000 users with 13 entries each.
constexpr int kIndexCopies = 13;
constexpr double kUndoRunLimit = 5.0;

std::string besideProgram(const std::string& program, const std::string& name) {
  const size_t slash = program.rfind('/');
  return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + name;
}

// Whether the files a run changes are in `a` as in `b`.
bool sameBoardFiles(const std::string& a, const std::string& b) {
  for (const char* file : {"Vellomar.dat", "DATA/users.dat", "DATA/users.idx"}) {
    const std::string command = "cmp -s '" + a + "/" + file + "' '" + b + "/" + file + "'";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

// Times the run, its undo and the report with the undo's outlook on a board
// whose index holds every user's entry kIndexCopies times; false when the
// undo is not within kUndoRunLimit times the run or does not give the board
// back.
bool benchUndo(const std::string& harrowix, const std::string& sampleBoard, const std::string& work,
               int runs) {
  const std::string undo = besideProgram(harrowix, "harrowix-undo");
  const std::string report = besideProgram(harrowix, "harrowix-report");
  const std::string master = work + "/master-index";
  const std::string copy = work + "/run";
  mustRun("rm -rf '" + master + "'");
  mustRun("'" + sampleBoard + "' '" + master +
          "' --users 32000 --mail 1000 --short 1000 --stale 999");
  mustRun("cd '" + master + "/DATA' && for i in $(seq 2 " + std::to_string(kIndexCopies) +
          "); do cat users.idx; done > more && cat more >> users.idx && rm more");
  std::vector<double> runTimes, undoTimes, reportTimes;
  for (int i = 0; i < runs; ++i) {
    freshCopy(master, copy);
    const Measured run = runMeasured({harrowix, "180", "/Y"}, copy);
    const Measured outlook = runMeasured({report, "180"}, copy);
    const Measured back = runMeasured({undo, "--yes"}, copy);
    if (run.status != 0 || outlook.status != 0 || back.status != 0 ||
        !sameBoardFiles(copy, master)) {
      std::fprintf(stderr, "bench: the undo on the 16 MB index did not give the board back\n");
      return false;
    }
    runTimes.push_back(run.seconds);
    reportTimes.push_back(outlook.seconds);
    undoTimes.push_back(back.seconds);
  }
  const double r = median(runTimes), u = median(undoTimes), o = median(reportTimes);
  std::printf("\n%-26s %9s %9s %11s %9s\n", "board", "run (ms)", "undo (ms)", "report (ms)",
              "undo/run");
  std::printf("%-26s %9.1f %9.1f %11.1f %9.2f\n", "16 MB index, 999 weeded", r * 1e3, u * 1e3,
              o * 1e3, u / r);
  if (u > kUndoRunLimit * r) {
    std::fprintf(stderr, "bench: the undo took more than %.0f times the run\n", kUndoRunLimit);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench HARROWIX SAMPLE_BOARD WORK_FLOOR WORKDIR [RUNS]\n");
    return 2;
  }
  const std::string harrowix = argv[1], sampleBoard = argv[2], workFloor = argv[3], work = argv[4];
  const int runs = std::max(5, argc > 5 ? std::atoi(argv[5]) : 5);
  const Size sizes[] = {
      {"32000 users, 999 weeded", 32000, 200000, 100000, 999},
      {"32000 users, 5000 weeded", 32000, 200000, 100000, 5000},
  };
  std::printf("%-26s %9s %9s %9s %9s %9s %10s\n", "board", "run (ms)", "cat (ms)", "floor (ms)",
              "run/floor", "run/cat", "peak (MB)");
  for (const Size& size : sizes) {
    const std::string master = work + "/master-" + std::to_string(size.stale);
    const std::string result = work + "/result-" + std::to_string(size.stale);
    const std::string plan = work + "/plan-" + std::to_string(size.stale);
    const std::string copy = work + "/run";
    mustRun("rm -rf '" + master + "'");
    mustRun("'" + sampleBoard + "' '" + master + "' --users " + std::to_string(size.users) +
            " --mail " + std::to_string(size.mail) + " --short " + std::to_string(size.shorts) +
            " --stale " + std::to_string(size.stale));
    // The result of a run, which the work floor reproduces.
    freshCopy(master, result);
    if (runMeasured({harrowix, "180", "/Y"}, result).status != 0) {
      std::fprintf(stderr, "bench: harrowix failed on %s\n", result.c_str());
      return 1;
    }
    mustRun("'" + workFloor + "' plan '" + master + "' '" + result + "' '" + plan + "'");
    std::vector<double> runTimes, readTimes, floorTimes;
    long peakKb = 0;
    for (int i = 0; i < runs; ++i) {
      freshCopy(master, copy);
      const Measured read = runMeasured(
          {"sh", "-c",
           "cat Vellomar.dat DATA/users.dat DATA/users.idx DATA/shortmsg.dat MAIL/email.hdr "
           "DATA/Harrowix.DAT LOGS/SYSOP.LOG > /dev/null"},
          copy);
      freshCopy(master, copy);
      const Measured floor = runMeasured({workFloor, "apply", ".", plan}, copy);
      if (floor.status != 0 || !sameBoard(copy, result)) {
        std::fprintf(stderr, "bench: the work floor did not give the run's result\n");
        return 1;
      }
      freshCopy(master, copy);
      const Measured run = runMeasured({harrowix, "180", "/Y"}, copy);
      if (run.status != 0) {
        std::fprintf(stderr, "bench: harrowix exited with %d\n", run.status);
        return 1;
      }
      readTimes.push_back(read.seconds);
      floorTimes.push_back(floor.seconds);
      runTimes.push_back(run.seconds);
      peakKb = std::max(peakKb, run.maxRssKb);
    }
    const double r = median(runTimes), c = median(readTimes), f = median(floorTimes);
    std::printf("%-26s %9.1f %9.1f %9.1f %9.2f %9.2f %10.1f\n", size.label, r * 1e3, c * 1e3,
                f * 1e3, r / f, r / c, static_cast<double>(peakKb) / 1024.0);
  }
  return benchUndo(harrowix, sampleBoard, work, runs) ? 0 : 1;
}
