// sample_board: writes a realistic Vellomar board into a directory, with
// last-on dates relative to today, for the demo and the benchmark.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbsfiles/layouts.h"
#include "boardwriter/board_writer.h"
#include "calendar/clock.h"

namespace {

using harrowix::CalendarDate;
using namespace harrowix::boardwriter;
namespace config = harrowix::config;
namespace user = harrowix::user;
namespace mail = harrowix::mail;
namespace shortmsg = harrowix::shortmsg;
namespace userindex = harrowix::userindex;

const char kUsage[] =
    "usage: sample_board DIR [--users N --mail N --short N --stale N]\n"
    "Writes a Vellomar board into DIR, with last-on dates relative to today.\n"
    "  DIR alone     the demo board, about 40 users\n"
    "  --users N     a generated board of N users instead,\n"
    "  --mail N      with N mail headers,\n"
    "  --short N     N short messages,\n"
    "  --stale N     and the first N users past a 180-day threshold\n"
    "  --help        this text\n";

// Counts not given stay 0, and a single count option is enough to replace the demo board, so
// --mail 10 alone gives a board with no generated users.
struct Options {
  std::string dir;
  bool generated = false;
  int users = 0, mails = 0, shorts = 0, stale = 0;
};

// A small deterministic generator, so every board of a size is the same.
struct Random {
  // The state must not be zero: shifts and exclusive-ors would then yield zero forever. Each draw
  // depends on all earlier ones, so adding, removing or reordering draws changes the rest of the
  // board.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state);
  }
  // Gives 0 to n - 1. n must be above zero, since it is the divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// A user's number is not stored here; it follows from the position in the list. Entry 0 is user 2,
// because record 1 belongs to the sysop, and userFile and indexFile must both keep to this.
struct UserPlan {
  std::string name;
  std::string lastOn;
  bool isProtected = false;
  bool deleted = false;
};

std::vector<UserPlan> demoUsers(const CalendarDate& today) {
  struct Row {
    const char* name;
    int daysAgo;  // -1: empty date
    bool isProtected, deleted;
  };
  // The ages 179, 180, 181 and 182 lie around a 180-day threshold, so the demo shows both sides of
  // it. Long-absent users who are protected or already deleted, and one with no date, cover the
  // special cases.
  static const Row kRows[] = {
      {"MARTHA QUILL", 2, false, false},        {"DESMOND RAKE", 14, false, false},
      {"ORLA FENWICK", 400, false, false},      {"TOBIAS WREN", 31, false, false},
      {"PRISCILLA DUNMORE", 181, false, false}, {"GIDEON HOLT", 179, false, false},
      {"NELL ASHGROVE", 3000, false, false},    {"CASPER VANE", 720, true, false},
      {"IMOGEN STRAND", 90, false, false},      {"LUCIUS PEARCE", 5, false, false},
      {"BRYONY CALDER", 1200, false, true},     {"FELIX MARROW", -1, false, false},
      {"HAZEL OKONJO", 60, false, false},       {"ROWAN TILLEY", 365, false, false},
      {"SYBIL GARTH", 1, false, false},         {"EDMUND FAIRLY", 180, false, false},
      {"WINIFRED LOCKE", 250, false, false},    {"JASPER NOON", 45, false, false},
      {"AGATHA BRIMM", 7, false, false},        {"CORNELIUS DRAY", 800, false, false},
      {"MAVIS ELLERBY", 120, false, false},     {"SILAS CROWE", 20, false, false},
      {"ROSALIND PIKE", 1500, true, false},     {"THEODORE GALE", 10, false, false},
      {"OPAL WHITLOCK", 200, false, false},     {"AMBROSE KEMP", 33, false, false},
      {"VERITY NASH", 9, false, false},         {"LEOPOLD FINCH", 2200, false, true},
      {"CLEMENTINE ROSS", 75, false, false},    {"HORACE BLYTHE", 500, false, false},
      {"ISOLDE MERCER", 16, false, false},      {"BARNABY TROUT", 170, false, false},
      {"PHILIPPA HART", 4, false, false},       {"OSWALD RUDD", 900, false, false},
      {"DOROTHEA LANE", 28, false, false},      {"EZRA COLBY", 3, false, false},
      {"MILLICENT VOSS", 182, false, false},    {"PERCIVAL DUNN", 50, false, false},
      {"ZELDA HARROW", 12, false, false},       {"RUFUS ABBOTT", 640, false, false},
  };
  std::vector<UserPlan> users;
  for (const Row& r : kRows) {
    users.push_back(UserPlan{r.name, r.daysAgo < 0 ? "" : storedDate(daysBefore(today, r.daysAgo)),
                             r.isProtected, r.deleted});
  }
  return users;
}

// Stale users get 200 to 2199 days and the others 0 to 169, so no age falls close to the 180-day
// threshold. Either branch draws once per user, and the number in the name is the user's own.
std::vector<UserPlan> generatedUsers(const Options& o, const CalendarDate& today, Random& rng) {
  std::vector<UserPlan> users;
  for (int i = 0; i < o.users; ++i) {
    // The first `stale` users are long gone, the others called recently.
    const int days = i < o.stale ? 200 + rng.below(2000) : rng.below(170);
    users.push_back(
        UserPlan{"CALLER " + std::to_string(i + 2), storedDate(daysBefore(today, days))});
  }
  return users;
}

Bytes userFile(const std::vector<UserPlan>& users, const CalendarDate& today) {
  // Two records more than there are planned users: record 0 stays all zero and record 1 is the
  // sysop's. The cast below needs numbers that fit 16 bits, so at most 32766 users.
  Bytes b(user::kRecordSize * (users.size() + 2), 0);
  putUser(b, 1, {"SYSOP", storedDate(today)});
  for (size_t i = 0; i < users.size(); ++i) {
    const UserPlan& u = users[i];
    putUser(b, static_cast<int16_t>(i + 2),
            {u.name, u.lastOn, u.isProtected ? user::kProtectedBit : uint8_t{0},
             u.deleted ? user::kDeletedBit : uint8_t{0}});
  }
  return b;
}

// Entry i files user i + 2, in order of user number and not of name. Deleted users get an entry as
// well, but the sysop gets none.
Bytes indexFile(const std::vector<UserPlan>& users) {
  Bytes b(userindex::kRecordSize * users.size(), 0);
  for (size_t i = 0; i < users.size(); ++i)
    putIndexEntry(b, i, static_cast<int16_t>(i + 2), users[i].name);
  return b;
}

// Writes the mail headers to `path` a block at a time, so a board of
// millions of headers takes little memory.
void writeMailFile(const std::string& path, int count, int users, Random& rng) {
  constexpr int kBlockRecords = 4096;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Bytes block;
  // The last block may be shorter: 200000 headers make 48 full blocks and one of 3392. A failed
  // open or write ends the loop, and the check after it throws.
  for (int first = 0; first < count && out; first += kBlockRecords) {
    const int n = std::min(kBlockRecords, count - first);
    // Refilling with zeros keeps the previous block's subjects from showing through behind shorter
    // ones.
    block.assign(mail::kRecordSize * static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
      // The two draws are separate statements because the order in which call arguments are
      // evaluated is not fixed, and the board would then depend on the compiler. Both parties may
      // be the same user.
      const auto from = static_cast<int16_t>(2 + rng.below(users));
      const auto to = static_cast<int16_t>(2 + rng.below(users));
      putMailHeader(block, static_cast<size_t>(j), from, to, 0);
      // A subject right after the sender's number, so no two headers are alike.
      RecordWriter(block, mail::kRecordSize, static_cast<size_t>(j))
          .text(mail::kPartyUserA + 2, "Re: board news " + std::to_string(first + j));
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes shortMessageFile(int count, int users, Random& rng) {
  Bytes b(shortmsg::kRecordSize * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    // Every seventh message has no receiver, and no number is drawn for it. Of the demo's 25
    // messages these are indexes 6, 13 and 20.
    const int16_t to = i % 7 == 6 ? shortmsg::kNoUser : static_cast<int16_t>(2 + rng.below(users));
    putShortMessage(b, static_cast<size_t>(i), to, "Your upload was validated.");
  }
  return b;
}

Bytes configFile(int16_t userCount) {
  Bytes b(config::kRecordSize, 0);
  // The board was set up on DOS; the tool finds DATA/, MAIL/ and LOGS/ here.
  putDirectories(b, {"C:\\VELLOMAR\\DATA\\", "C:\\VELLOMAR\\LOGS\\", "C:\\VELLOMAR\\MAIL\\"});
  RecordWriter(b, config::kRecordSize).number(config::kUserCount, userCount);
  return b;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Reads the command line into `o`. Returns the exit status when there is no
// board to write: 0 after --help, 2 after a wrong command line.
std::optional<int> parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Help takes effect as soon as it is reached: later arguments are not looked at, but a mistake
    // before it has already ended the parse with 2.
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    int* count = a == "--users"   ? &o.users
                 : a == "--mail"  ? &o.mails
                 : a == "--short" ? &o.shorts
                 : a == "--stale" ? &o.stale
                                  : nullptr;
    if (count != nullptr) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sample_board: %s needs a number\n", a.c_str());
        return 2;
      }
      o.generated = true;
      *count = std::atoi(argv[++i]);
    } else if (a[0] == '-') {
      std::fprintf(stderr, "sample_board: unknown option %s\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    } else if (o.dir.empty()) {
      o.dir = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Reached when only options were given, and also when DIR was an empty string.
  if (o.dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const std::optional<int> status = parse(argc, argv, o)) return *status;
  // Read once, so that all the dates on the board count back from the same day even if midnight
  // passes during the run.
  const CalendarDate today = harrowix::SystemClock().localDate();
  Random rng;
  const std::vector<UserPlan> users =
      o.generated ? generatedUsers(o, today, rng) : demoUsers(today);
  // With no users the span is still 1, which keeps Random::below from dividing by zero; messages
  // and mail then all name user 2, who has no record.
  const int userSpan = users.empty() ? 1 : static_cast<int>(users.size());
  const int mails = o.generated ? o.mails : 60;
  const int shorts = o.generated ? o.shorts : 25;

  // Deleted users keep their records but are left out of the stored count. The demo has 40 planned
  // users, two of them deleted, so it stores 38; the sysop is not counted.
  int live = 0;
  for (const UserPlan& u : users)
    live += u.deleted ? 0 : 1;
  BoardFiles files;
  files.config = configFile(static_cast<int16_t>(live));
  files.users = userFile(users, today);
  files.index = indexFile(users);
  // The short messages draw their receivers first, then the mail its parties.
  files.shortMessages = shortMessageFile(shorts, userSpan, rng);
  // The first run needs the last-run file to exist; empty means no earlier run.
  files.lastRun = Bytes();
  files.sysopLog = textBytes("  >> Board started on " + storedDate(daysBefore(today, 30)) + "\r\n");
  try {
    const BoardPlaces places{"DATA/", "MAIL/", "LOGS/"};
    // This must come first: it creates the directories and writes an empty mail file, since
    // files.mail is never filled. writeMailFile then replaces that file with the headers, block by
    // block.
    writeBoard(o.dir, places, files);
    writeMailFile(boardPaths(o.dir, places).mail, mails, userSpan, rng);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "sample_board: %s\n", e.what());
    return 1;
  }
  return 0;
}
