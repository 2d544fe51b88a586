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
#include "bbsfiles/layouts.h"
#include "boardwriter/board_writer.h"
#include "calendar/clock.h"
#include "console/keys.h"
#include "console/output.h"
#include "fuzz_support.h"
#include "support/doubles.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace harrowix;
using namespace harrowix::boardwriter;
using namespace harrowix::fuzzing;

// Mostly well-formed dates, sometimes anything at all.
std::string dateText(InputReader& in) {
  if (in.byte() % 4 == 0) return in.text(12);
  return std::to_string(in.below(14)) + "/" + std::to_string(in.below(33)) + "/" +
         std::to_string(in.below(140));
}

int16_t someUser(InputReader& in, int users) {
  return static_cast<int16_t>(in.below(users + 6) - 3);
}

void appendTail(Bytes& b, InputReader& in, size_t recordSize, uint32_t salt) {
  if (in.byte() % 4 != 0) return;
  Bytes tail = filled(static_cast<size_t>(in.below(static_cast<int>(recordSize))), salt);
  b.insert(b.end(), tail.begin(), tail.end());
}

BoardFiles makeBoard(InputReader& in) {
  BoardFiles b;
  b.config = filled(config::kRecordSize, 1);
  RecordWriter settings(b.config, config::kRecordSize);
  for (size_t field : {config::kDataDirectory, config::kLogDirectory, config::kMailDirectory}) {
    settings.byte(field, 0);  // the board directory itself
    if (in.byte() % 16 == 0) {
      const std::string text = in.text(40);
      settings.text(field, text, in.byte());
    }
  }
  settings.byte(config::kPlainLogSwitch, in.byte() % 2 ? 0 : in.byte());
  settings.number(config::kUserCount, static_cast<int16_t>(in.word()));
  if (in.byte() % 16 == 0) b.config.resize(static_cast<size_t>(in.below(config::kRecordSize)));

  const int users = in.below(24);
  b.users = filled(user::kRecordSize * static_cast<size_t>(users + 2), 2);
  for (int u = 2; u < users + 2; ++u) {
    const std::string name = in.text(user::kNameFieldSize - 1);
    const uint8_t nameLength = in.byte() % 8 == 0 ? in.byte() : static_cast<uint8_t>(name.size());
    std::string date = dateText(in);
    if (date.size() > user::kLastOnDateFieldSize - 1) date.resize(user::kLastOnDateFieldSize - 1);
    const uint8_t dateLength = in.byte() % 8 == 0 ? in.byte() : static_cast<uint8_t>(date.size());
    // A braced list is read in order: the guard flags, then the status flags.
    putUser(b.users, static_cast<int16_t>(u),
            {name, date, in.byte(), in.byte(), nameLength, dateLength});
  }
  appendTail(b.users, in, user::kRecordSize, 3);

  const int mails = in.below(40);
  b.mail = filled(mail::kRecordSize * static_cast<size_t>(mails), 4);
  for (int m = 0; m < mails; ++m) {
    const int16_t partyA = someUser(in, users + 2);
    const int16_t partyB = someUser(in, users + 2);
    putMailHeader(b.mail, static_cast<size_t>(m), partyA, partyB, in.byte());
  }
  appendTail(b.mail, in, mail::kRecordSize, 5);

  const int shorts = in.below(30);
  b.shortMessages = filled(shortmsg::kRecordSize * static_cast<size_t>(shorts), 6);
  for (int s = 0; s < shorts; ++s)
    putShortMessage(b.shortMessages, static_cast<size_t>(s), someUser(in, users + 2));
  appendTail(b.shortMessages, in, shortmsg::kRecordSize, 7);

  const int entries = in.below(30);
  b.index = filled(userindex::kRecordSize * static_cast<size_t>(entries), 8);
  for (int e = 0; e < entries; ++e)
    putIndexEntry(b.index, static_cast<size_t>(e), someUser(in, users + 2));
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

// Puts the board in one of a few shapes a sysop's board takes: everything
// beside Vellomar.dat, in subdirectories named with backslashes, under a
// DOS drive path, or with upper-case names copied from DOS. Directory texts
// the input already set are kept, with everything beside Vellomar.dat. A
// Vellomar.dat the input cut short keeps of each text only what fits.
BoardPlaces placeBoard(BoardFiles& b, uint8_t choice) {
  const bool ownDirectories =
      b.config.size() > config::kMailDirectory && b.config[config::kDataDirectory] == 0 &&
      b.config[config::kLogDirectory] == 0 && b.config[config::kMailDirectory] == 0;
  BoardPlaces places;
  const int shape = ownDirectories ? choice % 4 : 0;
  if (shape == 1 || shape == 2) {
    const std::string prefix = shape == 1 ? "" : "C:\\BBS\\";
    putDirectories(b.config, {prefix + "DATA\\", prefix + "LOGS\\", prefix + "MAIL\\"});
    places = BoardPlaces{"DATA/", "MAIL/", "LOGS/"};
  }
  places.upperCase = shape == 3;
  return places;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harrowix::testkit;
  InputReader in(data, size);
  BoardFiles board = makeBoard(in);
  const std::vector<std::string> args = makeArgs(in);
  if (in.byte() % 16 != 0) {
    const std::string lastRun = in.text(12);
    board.lastRun = Bytes(lastRun.begin(), lastRun.end());
  }
  const std::string keys = in.text(16);
  const CalendarDate date{1980 + in.below(120), 1 + in.below(12), 1 + in.below(28)};

  const bool terminal = in.byte() % 2 == 0;
  const BoardPlaces places = placeBoard(board, in.byte());

  TempDir dir;
  writeBoard(dir.path(), places, board);
  const BoardPaths paths = boardPaths(dir.path(), places);

  {
    ScopedChdir inBoard(dir.path());
    FixedClock clock(date);
    StringOutput output(terminal);
    ScriptedKeys scripted(keys);
    ProgramWorld world{posixEnv(), clock, output, scripted};
    const int status = runHarrowix(args, world);
#ifdef BOARD_FUZZER_SHOW_RUN
    // Built with this to see what a corpus entry does.
    std::fwrite(output.text().data(), 1, output.text().size(), stderr);
#endif
    check(status == 0 || status == 1, "exit status is 0 or 1");
  }

  checkOwnedChanges(board.users, readWhole(paths.users), user::kRecordSize, 2, ownedUserByte,
                    "users.dat changes only owned bits");
  checkOwnedChanges(board.mail, readWhole(paths.mail), mail::kRecordSize, 0, ownedMailByte,
                    "email.hdr changes only the deletion mark");
  checkOwnedChanges(board.shortMessages, readWhole(paths.shortMessages), shortmsg::kRecordSize, 0,
                    ownedShortMessageByte, "shortmsg.dat changes only emptied messages");
  const Bytes config = readWhole(paths.config);
  check(config.size() == board.config.size(), "Vellomar.dat keeps its length");
  for (size_t i = 0; i < config.size(); ++i) {
    if (i != config::kUserCount && i != config::kUserCount + 1 && config[i] != board.config[i])
      check(false, "Vellomar.dat changes only the user count");
  }
  checkIndex(board.index, readWhole(paths.index));
  // A board found under other names is changed under those names only.
  if (places.upperCase) {
    for (const char* name :
         {"Vellomar.dat", "users.dat", "users.idx", "email.hdr", "shortmsg.dat", "Harrowix.DAT"})
      check(!fileExists(dir / name), "no second file appears beside the board's own");
  }
  return 0;
}
