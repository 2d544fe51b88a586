// sample_board: writes a realistic Vellomar board into a directory, with
// last-on dates relative to today, for the demo and the benchmark.
//
//   sample_board DIR                       the demo board (about 40 users)
//   sample_board DIR --users N --mail N --short N --stale N
//                                          a generated board of that size,
//                                          N users past a 180-day threshold
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "base/coding.h"
#include "bbsfiles/layouts.h"

namespace {

using harrowix::encodeInt16;
namespace config = harrowix::config;
namespace user = harrowix::user;
namespace mail = harrowix::mail;
namespace shortmsg = harrowix::shortmsg;
namespace userindex = harrowix::userindex;

using Bytes = std::vector<uint8_t>;

struct Options {
  std::string dir;
  bool generated = false;
  int users = 0, mails = 0, shorts = 0, stale = 0;
};

// A small deterministic generator, so every board of a size is the same.
struct Random {
  uint64_t state = 0x2545F4914F6CDD1Dull;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

std::string storedDateDaysAgo(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_mday -= days;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::mktime(&t);
  char buf[32];
  // The board stores the year as year - 1900: 2026 is 126.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d", t.tm_mon + 1, t.tm_mday, t.tm_year);
  return buf;
}

void putText(uint8_t* field, size_t capacity, const std::string& text) {
  size_t n = text.size() < capacity ? text.size() : capacity;
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

struct UserPlan {
  std::string name;
  std::string lastOn;
  bool isProtected = false;
  bool deleted = false;
};

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "sample_board: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<UserPlan> demoUsers() {
  struct Row {
    const char* name;
    int daysAgo;  // -1: empty date
    bool isProtected, deleted;
  };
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
    users.push_back(UserPlan{r.name, r.daysAgo < 0 ? "" : storedDateDaysAgo(r.daysAgo),
                             r.isProtected, r.deleted});
  }
  return users;
}

std::vector<UserPlan> generatedUsers(const Options& o, Random& rng) {
  std::vector<UserPlan> users;
  for (int i = 0; i < o.users; ++i) {
    // The first `stale` users are long gone, the others called recently.
    const int days = i < o.stale ? 200 + rng.below(2000) : rng.below(170);
    users.push_back(UserPlan{"CALLER " + std::to_string(i + 2), storedDateDaysAgo(days)});
  }
  return users;
}

Bytes userFile(const std::vector<UserPlan>& users) {
  Bytes b(user::kRecordSize * (users.size() + 2), 0);
  putText(&b[user::kRecordSize + user::kName], user::kNameFieldSize - 1, "SYSOP");
  putText(&b[user::kRecordSize + user::kLastOnDate], user::kLastOnDateFieldSize - 1,
          storedDateDaysAgo(0));
  for (size_t i = 0; i < users.size(); ++i) {
    uint8_t* r = &b[(i + 2) * user::kRecordSize];
    putText(r + user::kName, user::kNameFieldSize - 1, users[i].name);
    putText(r + user::kLastOnDate, user::kLastOnDateFieldSize - 1, users[i].lastOn);
    if (users[i].isProtected) r[user::kGuardFlags] |= user::kProtectedBit;
    if (users[i].deleted) r[user::kStatusFlags] |= user::kDeletedBit;
  }
  return b;
}

Bytes indexFile(const std::vector<UserPlan>& users) {
  Bytes b(userindex::kRecordSize * users.size(), 0);
  for (size_t i = 0; i < users.size(); ++i) {
    uint8_t* e = &b[i * userindex::kRecordSize];
    putText(e, userindex::kUserNumber - 1, users[i].name);
    encodeInt16(e + userindex::kUserNumber, static_cast<int16_t>(i + 2));
  }
  return b;
}

Bytes mailFile(int count, int users, Random& rng) {
  Bytes b(mail::kRecordSize * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    uint8_t* r = &b[static_cast<size_t>(i) * mail::kRecordSize];
    encodeInt16(r + mail::kPartyUserA, static_cast<int16_t>(2 + rng.below(users)));
    encodeInt16(r + mail::kPartyUserB, static_cast<int16_t>(2 + rng.below(users)));
    putText(r + mail::kPartyUserA + 2, 30, "Re: board news " + std::to_string(i));
  }
  return b;
}

Bytes shortMessageFile(int count, int users, Random& rng) {
  Bytes b(shortmsg::kRecordSize * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    uint8_t* r = &b[static_cast<size_t>(i) * shortmsg::kRecordSize];
    putText(r, shortmsg::kUserNumber - 1, "Your upload was validated.");
    const int16_t to = i % 7 == 6 ? shortmsg::kNoUser : static_cast<int16_t>(2 + rng.below(users));
    encodeInt16(r + shortmsg::kUserNumber, to);
  }
  return b;
}

Bytes configFile(int16_t userCount) {
  Bytes b(config::kRecordSize, 0);
  // The board was set up on DOS; the tool finds DATA/, MAIL/ and LOGS/ here.
  putText(&b[config::kDataDirectory], config::kDirectoryFieldSize - 1, "C:\\VELLOMAR\\DATA\\");
  putText(&b[config::kLogDirectory], config::kDirectoryFieldSize - 1, "C:\\VELLOMAR\\LOGS\\");
  putText(&b[config::kMailDirectory], config::kDirectoryFieldSize - 1, "C:\\VELLOMAR\\MAIL\\");
  encodeInt16(&b[config::kUserCount], userCount);
  return b;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto number = [&]() {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sample_board: %s needs a number\n", a.c_str());
        std::exit(2);
      }
      o.generated = true;
      return std::atoi(argv[++i]);
    };
    if (a == "--users") {
      o.users = number();
    } else if (a == "--mail") {
      o.mails = number();
    } else if (a == "--short") {
      o.shorts = number();
    } else if (a == "--stale") {
      o.stale = number();
    } else if (o.dir.empty()) {
      o.dir = a;
    } else {
      std::fprintf(stderr, "usage: sample_board DIR [--users N --mail N --short N --stale N]\n");
      std::exit(2);
    }
  }
  if (o.dir.empty()) {
    std::fprintf(stderr, "usage: sample_board DIR [--users N --mail N --short N --stale N]\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Random rng;
  const std::vector<UserPlan> users = o.generated ? generatedUsers(o, rng) : demoUsers();
  const int userSpan = users.empty() ? 1 : static_cast<int>(users.size());
  const int mails = o.generated ? o.mails : 60;
  const int shorts = o.generated ? o.shorts : 25;

  for (const char* sub : {"", "/DATA", "/MAIL", "/LOGS"})
    ::mkdir((o.dir + sub).c_str(), 0777);
  int live = 0;
  for (const UserPlan& u : users)
    live += u.deleted ? 0 : 1;
  writeFile(o.dir + "/Vellomar.dat", configFile(static_cast<int16_t>(live)));
  writeFile(o.dir + "/DATA/users.dat", userFile(users));
  writeFile(o.dir + "/DATA/users.idx", indexFile(users));
  writeFile(o.dir + "/DATA/shortmsg.dat", shortMessageFile(shorts, userSpan, rng));
  writeFile(o.dir + "/MAIL/email.hdr", mailFile(mails, userSpan, rng));
  // The first run needs the last-run file to exist; empty means no earlier run.
  writeFile(o.dir + "/DATA/Harrowix.DAT", Bytes());
  const std::string logLine = "  >> Board started on " + storedDateDaysAgo(30) + "\r\n";
  writeFile(o.dir + "/LOGS/SYSOP.LOG", Bytes(logLine.begin(), logLine.end()));
  return 0;
}
