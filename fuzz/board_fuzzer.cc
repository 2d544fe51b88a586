// Fuzz target: the input becomes a whole board (configuration, users, index,
// mail, short messages, last-run file), a command line and the operator's
// keys; the program runs in-process on it with a fixed date. Afterwards the
// board must have changed only in bytes the program owns.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/coding.h"
#include "bbsfiles/layouts.h"
#include "calendar/clock.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace harrowix;
using harrowix::testkit::Bytes;

// Reads the input front to back; past its end every value is 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  int below(int n) { return n <= 0 ? 0 : word() % n; }
  std::string text(size_t maxLength) {
    size_t n = static_cast<size_t>(below(static_cast<int>(maxLength) + 1));
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += static_cast<char>(byte());
    return s;
  }
  std::string dateText() {
    // Mostly well-formed dates, sometimes anything at all.
    if (byte() % 4 == 0) return text(12);
    return std::to_string(below(14)) + "/" + std::to_string(below(33)) + "/" +
           std::to_string(below(140));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uint8_t filler(size_t offset, uint32_t salt) {
  return static_cast<uint8_t>((offset * 2654435761u + salt * 977u) >> 11);
}

// Filler comes from one template per salt, made once: the harness should
// spend its time in the program, not in making boards.
Bytes filled(size_t size, uint32_t salt) {
  static std::vector<Bytes> templates;
  if (templates.size() <= salt) templates.resize(salt + 1);
  Bytes& t = templates[salt];
  while (t.size() < size)
    t.push_back(filler(t.size(), salt));
  return Bytes(t.begin(), t.begin() + static_cast<long>(size));
}

Bytes readWhole(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
      b.insert(b.end(), buf, buf + got);
    std::fclose(f);
  }
  return b;
}

void putText(uint8_t* field, const std::string& text, uint8_t lengthByte) {
  field[0] = lengthByte;
  for (size_t i = 0; i < text.size(); ++i)
    field[1 + i] = static_cast<uint8_t>(text[i]);
}

int16_t someUser(InputReader& in, int users) {
  return static_cast<int16_t>(in.below(users + 6) - 3);
}

void appendTail(Bytes& b, InputReader& in, size_t recordSize, uint32_t salt) {
  if (in.byte() % 4 != 0) return;
  Bytes tail = filled(static_cast<size_t>(in.below(static_cast<int>(recordSize))), salt);
  b.insert(b.end(), tail.begin(), tail.end());
}

struct Board {
  Bytes config, users, index, mail, shortMessages;
};

Board makeBoard(InputReader& in) {
  Board b;
  b.config = filled(config::kRecordSize, 1);
  for (size_t field : {config::kDataDirectory, config::kLogDirectory, config::kMailDirectory}) {
    b.config[field] = 0;  // the board directory itself
    if (in.byte() % 16 == 0) putText(&b.config[field], in.text(40), in.byte());
  }
  b.config[config::kPlainLogSwitch] = in.byte() % 2 ? 0 : in.byte();
  encodeInt16(&b.config[config::kUserCount], static_cast<int16_t>(in.word()));
  if (in.byte() % 16 == 0) b.config.resize(static_cast<size_t>(in.below(config::kRecordSize)));

  const int users = in.below(24);
  b.users = filled(user::kRecordSize * static_cast<size_t>(users + 2), 2);
  for (int u = 2; u < users + 2; ++u) {
    uint8_t* r = &b.users[static_cast<size_t>(u) * user::kRecordSize];
    std::string name = in.text(user::kNameFieldSize - 1);
    uint8_t nameLength = in.byte() % 8 == 0 ? in.byte() : static_cast<uint8_t>(name.size());
    putText(r + user::kName, name, nameLength);
    std::string date = in.dateText();
    if (date.size() > user::kLastOnDateFieldSize - 1) date.resize(user::kLastOnDateFieldSize - 1);
    uint8_t dateLength = in.byte() % 8 == 0 ? in.byte() : static_cast<uint8_t>(date.size());
    putText(r + user::kLastOnDate, date, dateLength);
    r[user::kGuardFlags] = in.byte();
    r[user::kStatusFlags] = in.byte();
  }
  appendTail(b.users, in, user::kRecordSize, 3);

  const int mails = in.below(40);
  b.mail = filled(mail::kRecordSize * static_cast<size_t>(mails), 4);
  for (int m = 0; m < mails; ++m) {
    uint8_t* r = &b.mail[static_cast<size_t>(m) * mail::kRecordSize];
    encodeInt16(r + mail::kPartyUserA, someUser(in, users + 2));
    encodeInt16(r + mail::kPartyUserB, someUser(in, users + 2));
    r[mail::kStatus] = in.byte();
  }
  appendTail(b.mail, in, mail::kRecordSize, 5);

  const int shorts = in.below(30);
  b.shortMessages = filled(shortmsg::kRecordSize * static_cast<size_t>(shorts), 6);
  for (int s = 0; s < shorts; ++s) {
    uint8_t* r = &b.shortMessages[static_cast<size_t>(s) * shortmsg::kRecordSize];
    encodeInt16(r + shortmsg::kUserNumber, someUser(in, users + 2));
  }
  appendTail(b.shortMessages, in, shortmsg::kRecordSize, 7);

  const int entries = in.below(30);
  b.index = filled(userindex::kRecordSize * static_cast<size_t>(entries), 8);
  for (int e = 0; e < entries; ++e) {
    encodeInt16(&b.index[static_cast<size_t>(e) * userindex::kRecordSize + userindex::kUserNumber],
                someUser(in, users + 2));
  }
  appendTail(b.index, in, userindex::kRecordSize, 9);
  return b;
}

std::vector<std::string> makeArgs(InputReader& in) {
  std::vector<std::string> args;
  args.push_back(in.byte() % 16 == 0 ? in.text(6) : std::to_string(in.below(400) + 1));
  const int count = in.below(6);
  for (int i = 0; i < count; ++i) {
    static const char* const kOptions[] = {"/V", "/A", "/Y", "/D", "/L=", "-v", "/Q"};
    std::string option = kOptions[in.below(7)];
    if (option == "/D") option += std::to_string(in.below(70) - 5);
    if (option == "/L=") option += in.byte() % 2 ? "weed.log" : "";
    args.push_back(option);
  }
  return args;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "board check failed: %s\n", what);
    std::abort();
  }
}

// Every byte that differs must be one the program owns, changed the way the
// program changes it.
void checkOwnedChanges(const Bytes& before, const Bytes& after, size_t recordSize,
                       size_t firstRecord, bool (*owned)(size_t field, uint8_t was, uint8_t is),
                       const char* what) {
  check(before.size() == after.size(), what);
  if (before.empty() || std::memcmp(before.data(), after.data(), before.size()) == 0) return;
  const size_t whole = before.size() / recordSize * recordSize;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    check(i < whole && i / recordSize >= firstRecord, what);
    check(owned(i % recordSize, before[i], after[i]), what);
  }
}

bool ownedUserByte(size_t field, uint8_t was, uint8_t is) {
  if (field == user::kGuardFlags) return is == (was | user::kProtectedBit);
  if (field == user::kStatusFlags) return is == (was | user::kDeletedBit);
  return false;
}

bool ownedMailByte(size_t field, uint8_t was, uint8_t is) {
  return field == mail::kStatus && is == (was | mail::kDeletedBit);
}

bool ownedShortMessageByte(size_t field, uint8_t, uint8_t is) {
  if (field == shortmsg::kTextLength) return is == 0;
  return field == shortmsg::kUserNumber || field == shortmsg::kUserNumber + 1 ? is == 0xFF : false;
}

// The index is left alone, or the new one holds whole entries of the old
// one, in their order.
void checkIndex(const Bytes& before, const Bytes& after) {
  if (before == after) return;
  check(after.size() % userindex::kRecordSize == 0, "index holds whole entries");
  size_t from = 0;
  for (size_t e = 0; e < after.size(); e += userindex::kRecordSize) {
    bool found = false;
    for (; from + userindex::kRecordSize <= before.size(); from += userindex::kRecordSize) {
      if (std::equal(after.begin() + static_cast<long>(e),
                     after.begin() + static_cast<long>(e + userindex::kRecordSize),
                     before.begin() + static_cast<long>(from))) {
        found = true;
        from += userindex::kRecordSize;
        break;
      }
    }
    check(found, "index entries come from the old index, in order");
  }
}

// Where the board's files lie and under which names.
struct Layout {
  std::vector<std::string> directories;
  std::string config, users, index, mail, shortMessages, lastRun;
  bool upperCase = false;
};

// Puts the board in one of a few shapes a sysop's board takes: everything
// beside Vellomar.dat, in subdirectories named with backslashes, under a
// DOS drive path, or with upper-case names copied from DOS. Directory texts
// the input already set are kept, with everything beside Vellomar.dat.
Layout placeBoard(Board& b, uint8_t choice) {
  const bool ownDirectories =
      b.config.size() > config::kMailDirectory && b.config[config::kDataDirectory] == 0 &&
      b.config[config::kLogDirectory] == 0 && b.config[config::kMailDirectory] == 0;
  Layout l;
  std::string data, mailDir;
  const int shape = ownDirectories ? choice % 4 : 0;
  if (shape == 1 || shape == 2) {
    const std::string prefix = shape == 1 ? "" : "C:\\BBS\\";
    putText(&b.config[config::kDataDirectory], prefix + "DATA\\",
            static_cast<uint8_t>(prefix.size() + 5));
    putText(&b.config[config::kLogDirectory], prefix + "LOGS\\",
            static_cast<uint8_t>(prefix.size() + 5));
    putText(&b.config[config::kMailDirectory], prefix + "MAIL\\",
            static_cast<uint8_t>(prefix.size() + 5));
    l.directories = {"DATA", "LOGS", "MAIL"};
    data = "DATA/";
    mailDir = "MAIL/";
  }
  const bool upper = shape == 3;
  l.upperCase = upper;
  l.config = upper ? "VELLOMAR.DAT" : "Vellomar.dat";
  l.users = data + (upper ? "USERS.DAT" : "users.dat");
  l.index = data + (upper ? "USERS.IDX" : "users.idx");
  l.mail = mailDir + (upper ? "EMAIL.HDR" : "email.hdr");
  l.shortMessages = data + (upper ? "SHORTMSG.DAT" : "shortmsg.dat");
  l.lastRun = data + (upper ? "HARROWIX.DAT" : "Harrowix.DAT");
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harrowix::testkit;
  InputReader in(data, size);
  const Board board = makeBoard(in);
  const std::vector<std::string> args = makeArgs(in);
  std::string lastRun = in.byte() % 16 == 0 ? std::string("\x01missing") : in.text(12);
  const std::string keys = in.text(16);
  const CalendarDate date{1980 + in.below(120), 1 + in.below(12), 1 + in.below(28)};

  const bool terminal = in.byte() % 2 == 0;
  Board placed = board;
  const Layout layout = placeBoard(placed, in.byte());

  TempDir dir;
  for (const std::string& sub : layout.directories)
    ::mkdir((dir / sub).c_str(), 0777);
  writeBytes(dir / layout.config, placed.config);
  writeBytes(dir / layout.users, placed.users);
  writeBytes(dir / layout.index, placed.index);
  writeBytes(dir / layout.mail, placed.mail);
  writeBytes(dir / layout.shortMessages, placed.shortMessages);
  if (lastRun != "\x01missing") writeText(dir / layout.lastRun, lastRun);

  {
    ScopedChdir inBoard(dir.path());
    FixedClock clock(date);
    StringOutput output(terminal);
    ScriptedKeys scripted(keys);
    RunEnvironment world{posixEnv(), clock, output, scripted};
    const int status = runHarrowix(args, world);
#ifdef BOARD_FUZZER_SHOW_RUN
    // Built with this to see what a corpus entry does.
    std::fwrite(output.text().data(), 1, output.text().size(), stderr);
#endif
    check(status == 0 || status == 1, "exit status is 0 or 1");
  }

  checkOwnedChanges(placed.users, readWhole(dir / layout.users), user::kRecordSize, 2,
                    ownedUserByte, "users.dat changes only owned bits");
  checkOwnedChanges(placed.mail, readWhole(dir / layout.mail), mail::kRecordSize, 0, ownedMailByte,
                    "email.hdr changes only the deletion mark");
  checkOwnedChanges(placed.shortMessages, readWhole(dir / layout.shortMessages),
                    shortmsg::kRecordSize, 0, ownedShortMessageByte,
                    "shortmsg.dat changes only emptied messages");
  const Bytes config = readWhole(dir / layout.config);
  check(config.size() == placed.config.size(), "Vellomar.dat keeps its length");
  for (size_t i = 0; i < config.size(); ++i) {
    if (i != config::kUserCount && i != config::kUserCount + 1 && config[i] != placed.config[i])
      check(false, "Vellomar.dat changes only the user count");
  }
  checkIndex(placed.index, readWhole(dir / layout.index));
  // A board found under other names is changed under those names only.
  if (layout.upperCase) {
    for (const char* name :
         {"Vellomar.dat", "users.dat", "users.idx", "email.hdr", "shortmsg.dat", "Harrowix.DAT"})
      check(!fileExists(dir / name), "no second file appears beside the board's own");
  }
  return 0;
}
