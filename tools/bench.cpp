// bench: measures a weeding run on large generated boards against reading
// every file of the board once (cat) and against the work floor, the least
// work any run must do to turn the board into the run's result; reports the
// run's peak memory. The same on a board of 2 million mail headers, for how
// time and memory grow with the mail file. Then the undo of a run on a board
// with a 16 MB index, and the report's outlook of that undo, against the
// run: the undo must stay within kUndoRunLimit times the run.
//
//   bench HARROWIX SAMPLE_BOARD WORK_FLOOR WORKDIR [RUNS]
//
// harrowix-undo and harrowix-report are taken from HARROWIX's directory.
// Each repetition times the three side by side, each on a fresh copy of the
// board whose files were flushed to disk first, so every page is clean in
// the page cache; the medians are shown. A program's peak memory is the
// largest ru_maxrss over the repetitions, as wait4 reports it for that child
// alone: its resident set at its peak, its code and libraries included (no
// board file is mapped, so the rest is private memory).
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

double megabytes(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

// The programs and the directory the bench works in.
struct Setup {
  std::string harrowix, sampleBoard, workFloor, work;
  int runs = 5;
};

struct Size {
  const char* label;
  const char* name;  // of the board's directories under the work directory
  int users, mail, shorts, stale;
};

void generateBoard(const Setup& setup, const Size& size, const std::string& dir) {
  mustRun("rm -rf '" + dir + "'");
  mustRun("'" + setup.sampleBoard + "' '" + dir + "' --users " + std::to_string(size.users) +
          " --mail " + std::to_string(size.mail) + " --short " + std::to_string(size.shorts) +
          " --stale " + std::to_string(size.stale));
}

// One board's times, one per repetition, and the run's peak memory.
struct Timings {
  std::vector<double> run, read, floor;
  long runPeakKb = 0;
};

// One repetition on `master`: cat of every board file, the work floor and
// the run, each on a fresh copy; false when the floor or the run fails.
bool repeatOnce(const Setup& setup, const std::string& master, const std::string& result,
                const std::string& plan, Timings& t) {
  const std::string copy = setup.work + "/run";
  freshCopy(master, copy);
  const Measured read = runMeasured(
      {"sh", "-c",
       "cat Vellomar.dat DATA/users.dat DATA/users.idx DATA/shortmsg.dat MAIL/email.hdr "
       "DATA/Harrowix.DAT LOGS/SYSOP.LOG > /dev/null"},
      copy);
  freshCopy(master, copy);
  const Measured floor = runMeasured({setup.workFloor, "apply", ".", plan}, copy);
  if (floor.status != 0 || !sameBoard(copy, result)) {
    std::fprintf(stderr, "bench: the work floor did not give the run's result\n");
    return false;
  }
  freshCopy(master, copy);
  const Measured run = runMeasured({setup.harrowix, "180", "/Y"}, copy);
  if (run.status != 0) {
    std::fprintf(stderr, "bench: harrowix exited with %d\n", run.status);
    return false;
  }
  t.read.push_back(read.seconds);
  t.floor.push_back(floor.seconds);
  t.run.push_back(run.seconds);
  t.runPeakKb = std::max(t.runPeakKb, run.maxRssKb);
  return true;
}

// Times cat, the work floor and the run on a board of `size` and prints its
// line; the board's directories are removed afterwards.
bool benchBoard(const Setup& setup, const Size& size) {
  const std::string master = setup.work + "/master-" + size.name;
  const std::string result = setup.work + "/result-" + size.name;
  const std::string plan = setup.work + "/plan-" + size.name;
  generateBoard(setup, size, master);
  // The result of a run, which the work floor reproduces.
  freshCopy(master, result);
  if (runMeasured({setup.harrowix, "180", "/Y"}, result).status != 0) {
    std::fprintf(stderr, "bench: harrowix failed on %s\n", result.c_str());
    return false;
  }
  mustRun("'" + setup.workFloor + "' plan '" + master + "' '" + result + "' '" + plan + "'");
  Timings t;
  for (int i = 0; i < setup.runs; ++i)
    if (!repeatOnce(setup, master, result, plan, t)) return false;
  const double r = median(t.run), c = median(t.read), f = median(t.floor);
  std::printf("%-26s %9.1f %9.1f %9.1f %9.2f %9.2f %10.1f\n", size.label, r * 1e3, c * 1e3, f * 1e3,
              r / f, r / c, megabytes(t.runPeakKb));
  mustRun("rm -rf '" + master + "' '" + result + "' '" + plan + "' '" + setup.work + "/run'");
  return true;
}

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
bool benchUndo(const Setup& setup) {
  const std::string undo = besideProgram(setup.harrowix, "harrowix-undo");
  const std::string report = besideProgram(setup.harrowix, "harrowix-report");
  const std::string master = setup.work + "/master-index";
  const std::string copy = setup.work + "/run";
  generateBoard(setup, {"", "index", 32000, 1000, 1000, 999}, master);
  mustRun("cd '" + master + "/DATA' && for i in $(seq 2 " + std::to_string(kIndexCopies) +
          "); do cat users.idx; done > more && cat more >> users.idx && rm more");
  std::vector<double> runTimes, undoTimes, reportTimes;
  long runPeak = 0, undoPeak = 0, reportPeak = 0;
  for (int i = 0; i < setup.runs; ++i) {
    freshCopy(master, copy);
    const Measured run = runMeasured({setup.harrowix, "180", "/Y"}, copy);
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
    runPeak = std::max(runPeak, run.maxRssKb);
    undoPeak = std::max(undoPeak, back.maxRssKb);
    reportPeak = std::max(reportPeak, outlook.maxRssKb);
  }
  const double r = median(runTimes), u = median(undoTimes), o = median(reportTimes);
  std::printf("\n%-26s %9s %9s %11s %9s %9s %9s %11s\n", "board", "run (ms)", "undo (ms)",
              "report (ms)", "undo/run", "run (MB)", "undo (MB)", "report (MB)");
  std::printf("%-26s %9.1f %9.1f %11.1f %9.2f %9.1f %9.1f %11.1f\n", "16 MB index, 999 weeded",
              r * 1e3, u * 1e3, o * 1e3, u / r, megabytes(runPeak), megabytes(undoPeak),
              megabytes(reportPeak));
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
  Setup setup{argv[1], argv[2], argv[3], argv[4]};
  setup.runs = std::max(5, argc > 5 ? std::atoi(argv[5]) : 5);
  // The last line is the scale line: ten times the mail headers.
  const Size sizes[] = {
      {"32000 users, 999 weeded", "999", 32000, 200000, 100000, 999},
      {"32000 users, 5000 weeded", "5000", 32000, 200000, 100000, 5000},
      {"2M mail hdrs, 999 weeded", "2m", 32000, 2000000, 100000, 999},
  };
  std::printf("%-26s %9s %9s %9s %9s %9s %10s\n", "board", "run (ms)", "cat (ms)", "floor (ms)",
              "run/floor", "run/cat", "peak (MB)");
  for (const Size& size : sizes)
    if (!benchBoard(setup, size)) return 1;
  const bool undoOk = benchUndo(setup);
  const Measured idle = runMeasured({setup.harrowix, "--help"}, setup.work);
  std::printf(
      "\nmemory (MB): the largest ru_maxrss of that program over the %d runs, from wait4 on\n"
      "the child; code and libraries included (harrowix --help alone: %.1f MB)\n",
      setup.runs, megabytes(idle.maxRssKb));
  return undoOk ? 0 : 1;
}
