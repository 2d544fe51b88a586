// Whole runs of the built program on boards dated relative to today's system
// date, compared with the exact output, exit status and every file; and one
// in-process run on a terminal that checks the sequence of colours.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "support/run_helpers.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// The banner's two credit texts, whose wording is the program's own: only
// their colours and line ends are fixed.
struct Banner {
  // credit1 keeps its own closing "\n\r", and credit2 is all that follows it, so joining the
  // version line, credit1 and credit2 gives the whole banner again.
  std::string credit1, credit2;
};

// Cuts the uncoloured banner text at its known version line. The checks are EXPECT because ASSERT
// needs a function that returns void.
Banner splitBanner() {
  const std::string banner = bannerText();
  const std::string head = "\n\r Harrowix v.2.00";
  EXPECT_EQ(banner.rfind(head, 0), 0u) << banner;
  // The search starts behind the head because the head itself opens with "\n\r", which would
  // otherwise be found at position 0.
  const size_t end1 = banner.find("\n\r", head.size());
  EXPECT_NE(end1, std::string::npos);
  // The + 2 counts the two characters of the line end into credit1.
  Banner b{banner.substr(head.size(), end1 + 2 - head.size()), banner.substr(end1 + 2)};
  return b;
}

TEST(WeedingRunTest, BannerCreditsContinueTheLineAndEndWithAnEmptyLine) {
  const Banner b = splitBanner();
  // Both size checks are fatal, since the index and the substr below them need that many
  // characters.
  ASSERT_GE(b.credit1.size(), 3u);
  EXPECT_EQ(b.credit1[0], ' ');
  ASSERT_GE(b.credit2.size(), 5u);
  EXPECT_EQ(b.credit2.substr(b.credit2.size() - 4), "\n\r\n\r");
  // The first line end in credit2 must already be the one that closes it, four characters from the
  // end; an earlier one would mean a second line of credits.
  EXPECT_EQ(b.credit2.find("\n\r"), b.credit2.size() - 4) << "one credits line";
}

// The typical run: 180 days, verbose, on the BBS's own colour-coded log.
TEST(WeedingRunTest, VerboseRunOnTheSystemDate) {
  // Directory and board live outside the lambda because the checks after the run read them. The
  // lambda makes both anew each time it is called, so no call builds on files or users of an
  // earlier one.
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    board.addUser(makeUser("ANNA BELL", storedDaysBefore(today, 14)));            // 2
    // BRUNO and CLARA stand on either side of the limit: 180 days with a limit of 180 is still OK,
    // 181 is weeded.
    board.addUser(makeUser("BRUNO", storedDaysBefore(today, 180)));               // 3
    board.addUser(makeUser("CLARA", storedDaysBefore(today, 181)));               // 4
    board.addUser(makeUser("DIRK", storedDaysBefore(today, 400)));                // 5
    // The third argument of makeUser sets the protection flag, the fourth marks the user as
    // deleted already. Both users are past the limit and must still be left as they are.
    board.addUser(makeUser("EDDA", storedDaysBefore(today, 500), true));          // 6
    board.addUser(makeUser("FRANZ", storedDaysBefore(today, 300), false, true));  // 7
    // With an empty date the inactive days come out as today's whole day number, so GRETA is far
    // past any limit and is weeded.
    board.addUser(makeUser("GRETA", ""));                                         // 8
    board.addUser(makeUser("HUGO", storedDaysBefore(today, 20)));                 // 9
    // A mail is to be marked when either of its two users is weeded in this run. Mail 1 {2, 4}
    // goes because of CLARA, mail 3 {9, 8} because of GRETA, while mail 4 {6, 7} stays: FRANZ was
    // deleted before the run, not by it.
    board.addMail({4, 5})
        .addMail({2, 4})
        .addMail({3, 2})
        .addMail({9, 8})
        .addMail({6, 7})
        .addMail({2, 3, true})
        .addMail({5, 5, true});
    // Messages 0, 3 and 4 name the weeded users 4, 8 and 5. The free slot with -1 and the message
    // for the already deleted user 7 must not change.
    board.addShortMessage({4, "see you"})
        .addShortMessage({2, "for anna"})
        .addShortMessage({-1, "free"})
        .addShortMessage({8, "for greta"})
        .addShortMessage({5, "for dirk"})
        .addShortMessage({7, "for franz"});
    // The names are in alphabetical order, so index entry n belongs to user n + 2. The added ninth
    // entry is a second one for user 5, and the run must drop it together with the first.
    board.indexAllUsers().addIndexEntry(5);
    board.trailingBytes("users.idx", 11);
    // Ten days since the last run bring no date warning; the tests below use 31 and 45 days to get
    // one.
    board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 10))));
    board.write(dir->path());
    // This line must still head the log afterwards, which shows that the run appends and does not
    // start the log again.
    writeText(*dir / "logs/SYSOP.LOG", "Earlier entry\r\n");
    return runHarrowixProcess({"180", "/V"}, dir->path());
  });
  // The expected texts use the date that belongs to this run, not a clock read again here, which
  // could have passed midnight.
  const DateText date = dateTextOf(run.today);
  const int todayNumber = dayNumberOfDate(run.today);
  const std::string t = std::to_string(todayNumber);

  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, startupText(180, date, {"Verbose Mode On\n\r", kDefaultLogEcho}) +
                                "ANNA BELL #2 (14 days)... OK!\n\r"
                                "BRUNO #3 (180 days)... OK!\n\r"
                                "CLARA #4 (181 days)... WAXED!\n\r"
                                "DIRK #5 (400 days)... WAXED!\n\r"
                                "EDDA #6 (500 days)... Protected!\n\r"
                                "FRANZ #7 (300 days)... Already Weeded!\n\r"
                                "GRETA #8 (" +
                                t +
                                " days)... WAXED!\n\r"
                                "HUGO #9 (20 days)... OK!\n\r"
                                "\n\r3 user(s) WEEDED!\n\r");

  BoardBytes expected = builtBytes(board);
  for (int16_t n : {4, 5, 8})
    setUserDeleted(expected.users, n);
  for (size_t m : {0, 1, 3, 6})
    setMailMarked(expected.mail, m);
  for (size_t s : {0, 3, 4})
    clearShortMessage(expected.shortMessages, s);
  // Entries 2, 3 and 6 belong to users 4, 5 and 8, and entry 8 is the second one for user 5.
  expected.index = keepIndexEntries(expected.index, {0, 1, 4, 5, 7});
  setUserCount(expected.config, 5);
  expectBoardFiles(dir->path(), board, expected);
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"),
            "Earlier entry\r\n" + colourWeededEntry("CLARA", 4, date, 181) +
                colourWeededEntry("DIRK", 5, date, 400) +
                colourWeededEntry("GRETA", 8, date, todayNumber));
  // A completed run stores today's day number as the new last run.
  EXPECT_EQ(readText(*dir / "Harrowix.DAT"), t);
  EXPECT_FALSE(fileExists(*dir / "users.tmp"));
}

// A quiet run in ask mode with the keys on standard input, a date warning
// answered there too, a plain log named on the command line, and the board's
// data, mail and log files in their own directories.
TEST(WeedingRunTest, AskRunWithKeysFromStandardInput) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    // The stored count of 40 does not match the five users on purpose: the run has to take the
    // weeded user off the stored number, giving 39, and not count the records.
    board.dataDirectory("DATA/").mailDirectory("MAIL/").logDirectory("LOGS/").userCount(40);
    board.addUser(makeUser("IDA", storedDaysBefore(today, 100)));               // 2: N, Y
    board.addUser(makeUser("JONAS", storedDaysBefore(today, 95)));              // 3: line feed
    board.addUser(makeUser("KAI", storedDaysBefore(today, 91)));                // 4: N, N
    // Exactly 90 days with a limit of 90 is not past it, so LENA is never asked about. Without /V
    // neither she nor the deleted MAX gets a line of output.
    board.addUser(makeUser("LENA", storedDaysBefore(today, 90)));               // 5: OK
    board.addUser(makeUser("MAX", storedDaysBefore(today, 200), false, true));  // 6: deleted
    board.addMail({2, 3}).addMail({4, 6}).addMail({3, 3});
    board.addShortMessage({3, "jonas"}).addShortMessage({2, "ida"});
    board.indexAllUsers();
    // 31 days since the last run are enough to bring up the date question, which takes the first
    // key.
    board.lastRun(std::to_string(dayNumberOfDate(daysBefore(today, 31))));
    board.write(dir->path());
    // The first y answers the date question. The x and the carriage return answer nothing, or
    // IDA's question would not end in N. Then n and y save and protect IDA, the line feed takes
    // the default and weeds JONAS, and n and N leave KAI unweeded and unprotected.
    return runHarrowixProcess({"90", "/A", "/L=WEED.LOG"}, dir->path(), "yx\rny\nnN");
  });
  const DateText date = dateTextOf(run.today);

  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out,
            startupText(90, date, {"Ask Before Delete\n\r", "Logging to WEED.LOG\n\r"}) +
                "\nPossible problem with System Date!  (Current = " + date +
                ")\n\r"
                "Continue? [Y/n] Y\n\n"
                "\n\rWeed IDA #2? (100 days) [Y/n] N"
                "\n\rSet IDA's protection from deletion flag? [y/N] Y\n\n"
                "IDA #2... Protected!\n\r"
                "\n\rWeed JONAS #3? (95 days) [Y/n] \n\n"
                "JONAS #3... WAXED!\n\r"
                "\n\rWeed KAI #4? (91 days) [Y/n] N"
                "\n\rSet KAI's protection from deletion flag? [y/N] N\n\n"
                "KAI #4... SAVED!\n\r"
                "\n\r1 user(s) WEEDED!\n\r");

  BoardBytes expected = builtBytes(board);
  setUserProtected(expected.users, 2);
  setUserDeleted(expected.users, 3);
  setMailMarked(expected.mail, 0);
  setMailMarked(expected.mail, 2);
  clearShortMessage(expected.shortMessages, 0);
  // Only entry 1, JONAS, goes; the deleted MAX keeps his entry.
  expected.index = keepIndexEntries(expected.index, {0, 2, 3, 4});
  setUserCount(expected.config, 39);
  expectBoardFiles(dir->path(), board, expected);
  // The date warning is logged first, then the one weeded user. Protecting IDA and saving KAI
  // leave no entry.
  EXPECT_EQ(readText(*dir / "LOGS/WEED.LOG"),
            dateProblemEntry(date) + plainWeededEntry("JONAS", 3, date, 95));
  EXPECT_FALSE(fileExists(*dir / "LOGS/SYSOP.LOG"));
  EXPECT_EQ(readText(*dir / "DATA/Harrowix.DAT"), std::to_string(dayNumberOfDate(run.today)));
  EXPECT_FALSE(fileExists(*dir / "users.tmp"));
}

// printf 'ynny' | harrowix 180 /A with five candidates: the input ends at the
// fifth question, which ends the pass like an interrupt; the index and the
// user count still follow the two users weeded.
TEST(WeedingRunTest, KeysFromAPipeThatRunOutEndThePassAndTheRunCompletes) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    board.userCount(5);
    // The five users get 400, 350, 300, 250 and 200 days, so each is past 180 and a candidate.
    int days = 400;
    for (const char* name : {"ADA", "BO", "CY", "DI", "EVE"}) {
      board.addUser(makeUser(name, storedDaysBefore(today, days)));
      days -= 50;
    }
    board.indexAllUsers();
    board.write(dir->path());
    // y weeds ADA, n and n refuse both questions for BO, and y weeds CY. The question about DI
    // finds no key left, and EVE is never reached.
    return runHarrowixProcess({"180", "/A"}, dir->path(), "ynny");
  });

  // The status is 1 although two users were weeded, because the pass did not get to its end.
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err,
            "harrowix: no answer: end of input after 2 users weeded; the index and the user count "
            "agree with them; harrowix-undo puts them back\n");
  const std::string out = run.result.out;
  EXPECT_NE(out.find("\n\rWeed DI #5? (250 days) [Y/n] \n\r2 user(s) WEEDED!\n\r"
                     "\a\nNo answer: end of input!\a\n"),
            std::string::npos)
      << out;
  BoardBytes expected = builtBytes(board);
  setUserDeleted(expected.users, 2);
  setUserDeleted(expected.users, 4);
  // Entries 0 and 2 were ADA and CY; BO, DI and EVE stay, which also makes the count 3.
  expected.index = keepIndexEntries(expected.index, {1, 3, 4});
  setUserCount(expected.config, 3);
  expectBoardFiles(dir->path(), board, expected);
}

// N at the date prompt, typed on standard input: the run ends with status 1
// before any user is examined.
TEST(WeedingRunTest, AbortAtTheDatePrompt) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  // Kept outside the lambda so that the last check can compare the file with the value written
  // before the run.
  std::string lastRun;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    // At 400 days NORA would be weeded if the pass ever began, so an unchanged board shows that it
    // did not.
    board.addUser(makeUser("NORA", storedDaysBefore(today, 400)));
    board.addMail({2, 2}).addShortMessage({2, "n"}).indexAllUsers();
    lastRun = std::to_string(dayNumberOfDate(daysBefore(today, 45)));
    board.lastRun(lastRun);
    board.write(dir->path());
    return runHarrowixProcess({"180", "/V"}, dir->path(), "n");
  });
  const DateText date = dateTextOf(run.today);

  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, startupText(180, date, {"Verbose Mode On\n\r", kDefaultLogEcho}) +
                                "\nPossible problem with System Date!  (Current = " + date +
                                ")\n\rContinue? [Y/n] N\n\rAborted!\n\r");
  expectBoardFiles(dir->path(), board, builtBytes(board));
  // The warning is logged even when the answer stops the run.
  EXPECT_EQ(readText(*dir / "logs/SYSOP.LOG"), dateProblemEntry(date));
  // An aborted run must not store today as the last run, or the next one would no longer warn.
  EXPECT_EQ(readText(*dir / "Harrowix.DAT"), lastRun);
}

// The first run on a board without Harrowix.DAT: a stop with its bells kept,
// nothing weeded, no last-run file made.
TEST(WeedingRunTest, FirstRunWithoutLastRunFile) {
  std::unique_ptr<TempDir> dir;
  BoardBuilder board;
  const SystemDateRun run = runOnSystemDate([&](const CalendarDate& today) {
    dir = std::make_unique<TempDir>();
    board = BoardBuilder();
    board.addUser(makeUser("OTTO", storedDaysBefore(today, 400)));
    // std::nullopt leaves the last-run file out altogether, which differs from an empty file: the
    // error text below calls that one valid.
    board.indexAllUsers().lastRun(std::nullopt);
    board.write(dir->path());
    return runHarrowixProcess({"180"}, dir->path());
  });

  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, startupText(180, dateTextOf(run.today), {kDefaultLogEcho}) +
                                "\a\nError Opening .DAT file!\a\n");
  EXPECT_EQ(run.result.err,
            "harrowix: cannot open Harrowix.DAT: No such file or directory; an empty file is a "
            "valid first last-run file (touch Harrowix.DAT)\n");
  expectBoardFiles(dir->path(), board, builtBytes(board));
  EXPECT_FALSE(fileExists(*dir / "Harrowix.DAT"));
}

// Terminal output with every colour change written as "{value}" and the
// final reset as "{reset}".
std::string coloursOf(const std::string& out) {
  // The position in this table is the colour value 0 to 15, the entry its ANSI foreground code.
  // The two orders differ: value 1 is blue, code 34, and value 4 is red, code 31.
  static const int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                      90, 94, 92, 96, 91, 95, 93, 97};
  std::string marked;
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      marked += out[i++];
      continue;
    }
    // A sequence runs up to and including its "m". Without one, the rest of the output is taken as
    // a single sequence and shows up as unknown, so the loop still moves on and ends.
    const size_t end = out.find('m', i);
    const std::string sequence = out.substr(i, end == std::string::npos ? end : end + 1 - i);
    i = end == std::string::npos ? out.size() : end + 1;
    std::smatch m;
    if (sequence == "\x1b[0m") {
      marked += "{reset}";
    } else if (std::regex_match(sequence, m, std::regex("\x1b\\[([0-9]+);(5|25)m"))) {
      // -1 stands for a code that is not in the table. It is written as "?" with the raw sequence,
      // so a failed comparison shows what was sent.
      int value = -1;
      for (int p = 0; p < 16; ++p) {
        if (kForeground[p] == std::stoi(m[1])) value = p;
      }
      // Code 5 is blinking and adds 128, while 25 switches it off: "96;5" becomes 139 and "96;25"
      // becomes 11. The test for value >= 0 keeps an unknown code from turning into 127.
      if (value >= 0 && m[2] == "5") value += 128;
      marked += "{" + (value < 0 ? "?" + sequence.substr(1) : std::to_string(value)) + "}";
    } else {
      marked += "{?" + sequence.substr(1) + "}";
    }
  }
  return marked;
}

TEST(WeedingRunTest, ColourSequenceOnATerminal) {
  // The in-process run takes its date as an argument, so a fixed day will do. It prints as
  // 3/15/126 because the year is counted from 1900.
  const CalendarDate today{2026, 3, 15};
  const Banner b = splitBanner();
  const std::string banner = "{14}\n\r Harrowix v.2.00{10}" + b.credit1 + "{2}" + b.credit2;
  const std::string warning =
      "{12}\a\nPossible problem with System Date!  (Current = 3/15/126)\n\r{10}Continue? [Y/n] ";

  {
    SCOPED_TRACE("a run with every kind of outcome");
    TempDir dir;
    BoardBuilder board;
    board.addUser(makeUser("OLGA", storedDaysBefore(today, 10)));
    board.addUser(makeUser("PAUL", storedDaysBefore(today, 400)));
    board.addUser(makeUser("RUTH", storedDaysBefore(today, 400)));
    board.addUser(makeUser("SVEN", storedDaysBefore(today, 400), true));
    board.addUser(makeUser("TILL", storedDaysBefore(today, 400), false, true));
    board.indexAllUsers().lastRun("15000");
    board.write(dir.path());

    // The keys in order: Y continues past the date warning, N and N leave PAUL unweeded and
    // unprotected, Y weeds RUTH. SVEN and TILL are settled without a question. The final true
    // makes the output a terminal, which brings out the colours.
    const InProcessResult run =
        runInProcess(dir.path(), {"180", "/V", "/A"}, today, "YNNY", posixEnv(), true);

    EXPECT_EQ(run.status, 0);
    // Each colour change counts, even one that another follows before any text, such as
    // "{11}{3}{11}" for SVEN. After PAUL's questions his name is printed again, after RUTH's it is
    // not. Her WAXED! blinks: 139 is 128 + 11.
    EXPECT_EQ(coloursOf(run.out),
              banner +
                  "{15}Weeding Users after 180 days of inactivity from 3/15/126\n\r"
                  "{15}Verbose Mode On\n\r{15}Ask Before Delete\n\r"
                  "{15}Logging to Vellomar's SYSOP.LOG\n\r\n" +
                  warning +
                  "Y\n\n"
                  "{3}OLGA #2 (10 days)... {11}OK!\n\r"
                  "{3}PAUL #3 (400 days)... {11}ASKING...\n\r"
                  "{12}\n\rWeed PAUL #3? (400 days) [Y/n] N"
                  "{9}\n\rSet PAUL's protection from deletion flag? [y/N] N\n\n"
                  "{11}{3}PAUL #3... {11}SAVED!\n\r"
                  "{3}RUTH #4 (400 days)... {11}ASKING...\n\r"
                  "{12}\n\rWeed RUTH #4? (400 days) [Y/n] Y\n"
                  "{11}{3}{139}WAXED!\n\r"
                  "{3}SVEN #5 (400 days)... {11}{3}{11}Protected!\n\r"
                  "{3}TILL #6 (400 days)... {11}{3}TILL #6... {11}Already Weeded!\n\r"
                  "{10}\n\r1 user(s) WEEDED!\n\r"
                  "{7}{reset}");
  }
  {
    SCOPED_TRACE("a command line error");
    // The directory stays empty: a limit of 0 days is refused with the command line error, whether
    // or not there is a board.
    TempDir dir;
    const InProcessResult run = runInProcess(dir.path(), {"0"}, today, "", posixEnv(), true);
    EXPECT_EQ(run.status, 1);
    const std::string marked = coloursOf(run.out);
    const std::string error = banner + "{140}\n\rError in <days> Command Line Option\n\r";
    EXPECT_EQ(marked.substr(0, error.size()), error);
    // "{reset}" has 7 characters. The next marker after the error must be that last one, so
    // whatever text stands between them may have any wording but no colour change.
    EXPECT_EQ(marked.find('{', error.size()), marked.size() - 7) << marked;
    EXPECT_EQ(marked.substr(marked.size() - 7), "{reset}");
  }
  {
    SCOPED_TRACE("an abort at the date prompt");
    TempDir dir;
    BoardBuilder board;
    board.addUser(makeUser("UWE", storedDaysBefore(today, 400)));
    board.lastRun("15000");
    board.write(dir.path());
    const InProcessResult run = runInProcess(dir.path(), {"180"}, today, "N", posixEnv(), true);
    EXPECT_EQ(run.status, 1);
    // The abort message blinks in the colour of the warning: 140 is 128 + 12.
    EXPECT_EQ(coloursOf(run.out),
              banner +
                  "{15}Weeding Users after 180 days of inactivity from 3/15/126\n\r"
                  "{15}Logging to Vellomar's SYSOP.LOG\n\r\n" +
                  warning + "N{140}\n\rAborted!\n\r{reset}");
  }
}

}  // namespace
}  // namespace harrowix::testkit
