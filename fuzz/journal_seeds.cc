// Writes the seed corpus of journal_fuzzer into the directory it is given:
// inputs whose programs write real journals (a plain run, one with /A that
// protects, a run cut short, one finished by the next run, one undone, a
// journal pruned after its 18th run), each followed by each of the programs
// that read it. No journal's bytes are made here: the programs write them
// when the fuzz target runs the input.
#include <cstdio>
#include <string>
#include <vector>

#include "journal_case.h"

namespace {

using namespace harrowix::fuzzing;

// Eight users last on between 10 and 1,000 days before the board's first
// day, mail among them and short messages to them, each in the index.
CaseBoard sampleBoard() {
  CaseBoard b;
  const char* const names[] = {"ANN", "BOB", "CY", "DOT", "ED", "FLO", "GUS", "HAL"};
  const uint16_t ago[] = {10, 50, 200, 300, 400, 500, 700, 1000};
  for (int i = 0; i < 8; ++i)
    b.users.push_back({names[i], ago[i], 0, 0});
  b.mail = {{4, 5, 0}, {5, 2, 0}, {6, 7, 0}, {9, 3, 0}, {8, 8, 0}};
  b.shortMessages = {5, 7, 2, 9};
  for (uint16_t u = 2; u < 10; ++u)
    b.index.push_back(u);
  b.userCount = 9;
  return b;
}

// Twenty users, one more inactive past 180 days on each second day, for a
// run a day that weeds one user each time.
CaseBoard longBoard() {
  CaseBoard b;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "USER" + std::to_string(i);
    b.users.push_back({name, static_cast<uint16_t>(180 - 2 * i), 0, 0});
    b.index.push_back(static_cast<uint16_t>(i + 2));
  }
  b.userCount = 21;
  return b;
}

CaseStep run(std::vector<std::string> args, uint16_t day = 0, uint16_t cutAfter = 0) {
  return {kRunProgram, std::move(args), "YYYYYYYY", day, cutAfter};
}

CaseStep undo(std::vector<std::string> args, uint16_t day = 0) {
  return {kUndoProgram, std::move(args), "y", day, 0};
}

CaseStep report(std::vector<std::string> args, uint16_t day = 0) {
  return {kReportProgram, std::move(args), "", day, 0};
}

struct Seed {
  std::string name;
  CaseBoard board;
  std::vector<CaseStep> steps;
};

std::vector<Seed> journals() {
  std::vector<Seed> seeds = {
      {"plain", sampleBoard(), {run({"180"})}},
      {"ask", sampleBoard(), {{kRunProgram, {"180", "/A"}, "NYYNNNYYY", 0, 0}}},
      {"cut", sampleBoard(), {run({"180"}, 0, 9)}},
      {"cut-early", sampleBoard(), {run({"180"}, 0, 4)}},
      {"finished", sampleBoard(), {run({"180"}, 0, 9), run({"400"}, 1)}},
      {"undone", sampleBoard(), {run({"180"}), undo({"--yes"}, 1)}},
      {"pruned", longBoard(), {}},
  };
  for (uint16_t k = 0; k < 18; ++k)
    seeds.back().steps.push_back(run({"180"}, static_cast<uint16_t>(2 * k + 1)));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: journal_seeds <directory>\n");
    return 2;
  }
  const std::vector<std::pair<std::string, CaseStep>> lasts = {
      {"run", run({"90", "/V"}, 40)},       {"undo", undo({"--yes"}, 40)},
      {"dry-run", undo({"--dry-run"}, 40)}, {"list", undo({"--list"}, 40)},
      {"report", report({"180"}, 40)},
  };
  for (const Seed& seed : journals()) {
    for (const auto& [lastName, last] : lasts) {
      JournalCase c{seed.board, seed.steps, {}, last};
      const Bytes input = writeCase(c);
      const std::string path = std::string(argv[1]) + "/" + seed.name + "-" + lastName;
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f)) {
        std::fprintf(stderr, "journal_seeds: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
