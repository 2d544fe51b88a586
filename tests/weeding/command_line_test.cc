/*
 * Holds one table of command lines and runs it twice: straight through parseCommandLine, and
 * through runHarrowix in an empty directory. Small helpers compose the expected console text and
 * the expected diagnostics separately, because a note on standard error need not stop a run. A
 * rejected line shows up as a FatalStop in the first test and as status 1 with the usage text in
 * the second. Further tests split terminal bytes into coloured runs, and compare the doubts and
 * the silent readRunOptions with the same reading rules.
 */
#include "weeding/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/banner.h"
#include "app/run.h"
#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "calendar/clock.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/run_helpers.h"
#include "support/stops.h"
#include "support/temp_dir.h"
#include "weeding/usage.h"

namespace harrowix {
namespace {

using testkit::ScopedChdir;
using testkit::stopsWith;
using testkit::TempDir;

// Line ends here are a line feed followed by a carriage return; the comparisons are byte for byte,
// so the order matters.
const std::string kDError = "\n\rError in '/D' Option!\n\r";
const std::string kLError = "\n\rError in '/L' Command Line Option\n\r";
const std::string kDefaultLog = "Logging to Vellomar's SYSOP.LOG\n\r";
const std::string kVerbose = "Verbose Mode On\n\r";
const std::string kAsk = "Ask Before Delete\n\r";
const std::string kOverride = "Overriding Date Protection\n\r";
const std::string kNoConfig = "\a\nCould not open Vellomar.dat!\a\n";
// The stop after the usage text: nothing more to show.
constexpr StopKind kUsageShown{StopFile::kNone, StopOp::kUsage};

// The same day in two forms: the text goes straight to parseCommandLine, the date to the clock of
// a whole run. Change both together, since one table serves both. The year is shown less 1900, so
// 1992 gives 92.
const char kTodayText[] = "3/5/92";
const CalendarDate kTodayDate{1992, 3, 5};

// The first echo once <days> is accepted. A line that fails at a later option still has it: "90
// /D0" prints this and then the /D error.
std::string weeding(int days) {
  return "Weeding Users after " + std::to_string(days) + " days of inactivity from " + kTodayText +
         "\n\r";
}

std::string guardEcho(int days) {
  return "Setting Internal Date Checking to " + std::to_string(days) + " Day(s)\n\r";
}

// Expected options, built field by field from the defaults.
struct Opts {
  // Starts from the defaults of RunOptions, so a case names just what its arguments change. The
  // setters can be chained in any order; the order of the echoes is checked by the output text
  // alone.
  RunOptions o;
  explicit Opts(int16_t days) { o.weedThreshold = days; }
  Opts& verbose() {
    o.verbose = true;
    return *this;
  }
  Opts& ask() {
    o.ask = true;
    return *this;
  }
  Opts& override() {
    o.override = true;
    return *this;
  }
  // The name is kept apart from the fact that one was given: "/L=" sets logGiven with an empty
  // name, and the default log is then not echoed.
  Opts& log(const std::string& name) {
    o.logGiven = true;
    o.plainLog = true;
    o.logName = name;
    return *this;
  }
  Opts& guard(int16_t days) {
    o.guardDaysGiven = true;
    o.guardDays = days;
    return *this;
  }
};

// Compares field by field so that a failure names the field. A field added to RunOptions goes
// unchecked until it gets a line here.
void expectOptions(const RunOptions& actual, const RunOptions& expected) {
  EXPECT_EQ(actual.weedThreshold, expected.weedThreshold);
  EXPECT_EQ(actual.verbose, expected.verbose);
  EXPECT_EQ(actual.ask, expected.ask);
  EXPECT_EQ(actual.override, expected.override);
  EXPECT_EQ(actual.logGiven, expected.logGiven);
  EXPECT_EQ(actual.logName, expected.logName);
  EXPECT_EQ(actual.guardDaysGiven, expected.guardDaysGiven);
  EXPECT_EQ(actual.guardDays, expected.guardDays);
  EXPECT_EQ(actual.plainLog, expected.plainLog);
}

struct CommandCase {
  std::vector<std::string> args;
  bool stops;
  RunOptions options;  // when it does not stop
  std::string output;  // standard output on a pipe, after the banner
  std::string errors;  // standard error
};

// Adds the usage text itself, so `output` is just what comes before it. The options are a
// placeholder that is not compared when parsing stops.
CommandCase stop(std::vector<std::string> args, std::string output, std::string errors = "") {
  return {std::move(args), true, RunOptions{}, std::move(output) + testkit::kUsageText,
          std::move(errors)};
}

// A run that goes on may still have text in `errors`: "30abc" is accepted as 30 days and noted.
CommandCase run(std::vector<std::string> args, const Opts& opts, std::string output,
                std::string errors = "") {
  // Copies the options out, because the chained setters return a reference to a temporary that
  // ends with the caller's expression.
  return {std::move(args), false, opts.o, std::move(output), std::move(errors)};
}

// `digits` is the number as the message shows it, without leading zeros or trailing text:
// "000099999x" is reported as 99999. `arg` is passed for /D, where the message also names the
// whole argument.
std::string tooLarge(const std::string& digits, const std::string& arg = "") {
  return "harrowix: " + digits + " days is more than 32767" +
         (arg.empty() ? "" : " (" + arg + ")") + "\n";
}

// The line of a usage error that no note has said.
std::string usageLine(const std::string& what) {
  return "harrowix: " + what + "; harrowix --help shows the usage\n";
}

// The argument is quoted so that an empty one is still visible in the message.
std::string badDays(const std::string& arg) {
  return usageLine("<days> must be a number from 1 to 32767, not \"" + arg + "\"");
}

std::string badGuard(const std::string& arg) {
  return usageLine(arg + ": /D# takes a number of days from 1 to 32767");
}

std::string badLog(const std::string& arg) {
  return usageLine(arg + ": the log file is given as /L=<filename>");
}

// `shown` is the argument as the message prints it, so the caller passes a pair of quotes for an
// empty one.
std::string ignored(const std::string& shown) {
  return "harrowix: option " + shown +
         " ignored (not an option of harrowix; --dry-run previews a run)\n";
}

// The expected results of both the direct parse and the whole run. A case added here must
// therefore also hold in an empty directory, where an accepted line goes on to fail on the missing
// configuration.
std::vector<CommandCase> commandCases() {
  // Longer than a short file name, to show that the name reaches both the options and the echo
  // uncut.
  const std::string longName(60, 'N');
  // The first /D or /L decides and a later one is not even checked: "/D0" alone stops, but after
  // "/D10" it passes and the guard stays 10. The default log is echoed after the other options
  // when no /L is given, while a given log is echoed at its own place. One more line feed ends an
  // accepted line. The large values matter because 16 bits would turn 70000 into 4464, a
  // believable threshold.
  return {
      stop({}, testkit::kDaysErrorText, usageLine("<days> is missing")),
      stop({"0"}, testkit::kDaysErrorText, badDays("0")),
      stop({"-5"}, testkit::kDaysErrorText, badDays("-5")),
      stop({"/V"}, testkit::kDaysErrorText, badDays("/V")),
      stop({""}, testkit::kDaysErrorText, badDays("")),
      // A value the 16 bits cannot hold is the usage error, never wrapped.
      stop({"65536"}, testkit::kDaysErrorText, tooLarge("65536")),
      stop({"40000"}, testkit::kDaysErrorText, tooLarge("40000")),
      stop({"32768"}, testkit::kDaysErrorText, tooLarge("32768")),
      stop({"70000"}, testkit::kDaysErrorText, tooLarge("70000")),
      stop({"000099999x"}, testkit::kDaysErrorText, tooLarge("99999")),
      stop({std::string(30, '9')}, testkit::kDaysErrorText, tooLarge(std::string(30, '9'))),
      stop({"-65535"}, testkit::kDaysErrorText, badDays("-65535")),  // would be 1 in 16 bits
      stop({"0", "/V"}, testkit::kDaysErrorText, badDays("0")),
      stop({"0abc"}, testkit::kDaysErrorText, badDays("0abc")),
      run({"1"}, Opts(1), weeding(1) + kDefaultLog + "\n"),
      run({"90"}, Opts(90), weeding(90) + kDefaultLog + "\n"),
      run({"32767"}, Opts(32767), weeding(32767) + kDefaultLog + "\n"),
      run({"0032767"}, Opts(32767), weeding(32767) + kDefaultLog + "\n"),
      // Text after the digits counts as ever, and is said.
      run({"30abc"}, Opts(30), weeding(30) + kDefaultLog + "\n",
          "harrowix: \"30abc\" read as 30 days\n"),
      run({"18O"}, Opts(18), weeding(18) + kDefaultLog + "\n",
          "harrowix: \"18O\" read as 18 days\n"),
      run({"180 "}, Opts(180), weeding(180) + kDefaultLog + "\n",
          "harrowix: \"180 \" read as 180 days\n"),
      run({" +45"}, Opts(45), weeding(45) + kDefaultLog + "\n"),
      run({"90", "/v", "-a"}, Opts(90).verbose().ask(),
          weeding(90) + kVerbose + kAsk + kDefaultLog + "\n"),
      run({"90", "-a", "/v"}, Opts(90).verbose().ask(),
          weeding(90) + kAsk + kVerbose + kDefaultLog + "\n"),
      // Any first character, and only the second one counts.
      run({"90", "xVerbose", "?y"}, Opts(90).verbose().override(),
          weeding(90) + kVerbose + kOverride + kDefaultLog + "\n"),
      run({"90", "/V", "/V", "/v"}, Opts(90).verbose(),
          weeding(90) + kVerbose + kDefaultLog + "\n"),
      run({"90", "/Y"}, Opts(90).override(), weeding(90) + kOverride + kDefaultLog + "\n"),
      // Unknown letters and arguments too short for a letter are ignored,
      // each with a line on standard error; later occurrences without one.
      run({"90", "/Q"}, Opts(90), weeding(90) + kDefaultLog + "\n", ignored("/Q")),
      run({"90", "-q", "/v", "/H"}, Opts(90).verbose(), weeding(90) + kVerbose + kDefaultLog + "\n",
          ignored("-q") + ignored("/H")),
      run({"90", "/", "", "/1", "//"}, Opts(90), weeding(90) + kDefaultLog + "\n",
          ignored("/") + ignored("\"\"") + ignored("/1") + ignored("//")),
      // /D
      stop({"90", "/D0"}, weeding(90) + kDError, badGuard("/D0")),
      stop({"90", "/D"}, weeding(90) + kDError, badGuard("/D")),
      stop({"90", "/D-3"}, weeding(90) + kDError, badGuard("/D-3")),
      stop({"90", "/Dx5"}, weeding(90) + kDError, badGuard("/Dx5")),
      stop({"90", "/V", "/D0"}, weeding(90) + kVerbose + kDError, badGuard("/D0")),
      run({"90", "/D10", "/D0"}, Opts(90).guard(10),
          weeding(90) + guardEcho(10) + kDefaultLog + "\n"),
      run({"90", "/d7", "/D9"}, Opts(90).guard(7), weeding(90) + guardEcho(7) + kDefaultLog + "\n"),
      stop({"90", "/D-65535"}, weeding(90) + kDError, badGuard("/D-65535")),
      stop({"90", "/D70000"}, weeding(90) + kDError, tooLarge("70000", "/D70000")),
      stop({"90", "/d99999"}, weeding(90) + kDError, tooLarge("99999", "/d99999")),
      run({"90", "/D32767"}, Opts(90).guard(32767),
          weeding(90) + guardEcho(32767) + kDefaultLog + "\n"),
      run({"90", "/D 12days"}, Opts(90).guard(12), weeding(90) + guardEcho(12) + kDefaultLog + "\n",
          "harrowix: \"/D 12days\" read as /D12\n"),
      // /L
      stop({"90", "/L"}, weeding(90) + kLError, badLog("/L")),
      stop({"90", "/LX.LOG"}, weeding(90) + kLError, badLog("/LX.LOG")),
      stop({"90", "/l:X.LOG"}, weeding(90) + kLError, badLog("/l:X.LOG")),
      stop({"90", "/V", "/L", "/A"}, weeding(90) + kVerbose + kLError, badLog("/L")),
      run({"90", "/L=A.LOG", "/L"}, Opts(90).log("A.LOG"), weeding(90) + "Logging to A.LOG\n\r\n"),
      run({"90", "/l=a.log", "/L=B.LOG"}, Opts(90).log("a.log"),
          weeding(90) + "Logging to a.log\n\r\n"),
      run({"90", "/L="}, Opts(90).log(""), weeding(90) + "Logging to \n\r\n"),
      run({"90", "/L=" + longName}, Opts(90).log(longName),
          weeding(90) + "Logging to " + longName + "\n\r\n"),
      run({"90", "/L=logs/x=y.log"}, Opts(90).log("logs/x=y.log"),
          weeding(90) + "Logging to logs/x=y.log\n\r\n"),
      // Echoes follow the order of the arguments.
      run({"180", "/y", "/L=W.LOG", "/d5", "/a", "/v"},
          Opts(180).override().log("W.LOG").guard(5).ask().verbose(),
          weeding(180) + kOverride + "Logging to W.LOG\n\r" + guardEcho(5) + kAsk + kVerbose +
              "\n"),
      run({"180", "/v", "/d5", "/a", "/y"}, Opts(180).verbose().guard(5).ask().override(),
          weeding(180) + kVerbose + guardEcho(5) + kAsk + kOverride + kDefaultLog + "\n"),
  };
}

// The brackets make an empty argument or a trailing space visible in a failure: "180 " is shown as
// [180 ].
std::string describe(const std::vector<std::string>& args) {
  std::string text = "args:";
  for (const std::string& a : args)
    text += " [" + a + "]";
  return text;
}

TEST(CommandLineTest, OptionsEchoesAndStops) {
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(describe(c.args));
    // False means not a terminal, so the text has no colour escapes and can be compared with the
    // plain strings of the table.
    StringOutput out(false);
    StringOutput err(false);
    Console console(out);
    Diagnostics diagnostics(err, "harrowix");
    bool stopped = false;
    RunOptions options;
    try {
      options = parseCommandLine(c.args, kTodayText, console, diagnostics);
    } catch (const FatalStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, c.stops);
    EXPECT_EQ(out.text(), c.output);
    EXPECT_EQ(err.text(), c.errors);
    // After a stop `options` still holds its defaults; comparing them would only bury the mismatch
    // already reported for `stopped`.
    if (!c.stops && !stopped) expectOptions(options, c.options);
  }
}

// The whole program in-process, in an empty directory: a bad command line ends
// with status 1 and touches no file; a good one goes on to read the board's
// configuration, which is missing.
TEST(CommandLineTest, WholeRunStatusAndOutput) {
  // The banner is taken from showBanner itself, so this test checks that it comes first, not how
  // it is worded.
  StringOutput bannerOut(false);
  Console bannerConsole(bannerOut);
  showBanner(bannerConsole);
  const std::string banner = bannerOut.text();

  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(describe(c.args));
    // A new directory for each case, so a file made by one command line cannot be blamed on the
    // next.
    TempDir dir;
    StringOutput out(false);
    StringOutput err(false);
    FixedClock clock(kTodayDate);
    // No keys are supplied, and none may be asked for: even with /A the run ends before there is a
    // user to ask about.
    ScriptedKeys keys("");
    ProgramWorld world{posixEnv(), clock, out, keys, &err};
    int status;
    {
      ScopedChdir here(dir.path());
      status = runHarrowix(c.args, world);
    }
    // Both outcomes end with 1, the usage stop and the missing configuration, so the texts below
    // have to tell them apart.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.text(), banner + c.output + (c.stops ? "" : kNoConfig));
    const std::string noConfig =
        "harrowix: cannot open Vellomar.dat: No such file or directory; harrowix runs in the "
        "board's directory, the one that holds Vellomar.dat\n";
    // The notes on the arguments come before the configuration error, because the whole line is
    // parsed before the file is opened.
    EXPECT_EQ(err.text(), c.errors + (c.stops ? "" : noConfig));
    EXPECT_EQ(keys.consumed(), 0u);
    std::vector<std::string> names;
    // Has to be an ASSERT: a failed listing could leave `names` empty and let the next check pass.
    ASSERT_TRUE(posixEnv().listDirectory(dir.path(), &names));
    // The message is evaluated only on failure, when `names` has an element; front() on an empty
    // vector would be undefined.
    EXPECT_TRUE(names.empty()) << "a file was created: " << names.front();
  }
}

TEST(CommandLineTest, UsageTextByteForByte) {
  StringOutput out(false);
  Console console(out);
  // showUsage ends in a stop instead of returning, so the call is wrapped and the text is read
  // from `out` afterwards.
  EXPECT_TRUE(stopsWith([&] { showUsage(console); }, kUsageShown, ""));
  EXPECT_EQ(out.text(), testkit::kUsageText);

  // On a terminal the usage text is standard-output text: no escape added.
  StringOutput terminal(true);
  Console terminalConsole(terminal);
  EXPECT_TRUE(stopsWith([&] { showUsage(terminalConsole); }, kUsageShown, ""));
  EXPECT_EQ(terminal.text(), testkit::kUsageText);
}

// Splits terminal output into runs of text in one colour; -1 stands for the
// reset sequence. Adjacent runs in the same colour are merged.
struct ColourRun {
  // A palette number from 0 to 15, with 128 added when the text blinks.
  int colour;
  std::string text;
};

std::vector<ColourRun> colourRuns(const std::string& bytes) {
  // Indexed by palette number, giving the escape code of the foreground. The two orders differ:
  // palette 1 is code 34 and palette 4 is code 31.
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  std::vector<ColourRun> runs;
  // Text before the first escape counts as colour 7.
  int current = 7;
  size_t i = 0;
  auto append = [&](char ch) {
    // A run begins with a character, not with an escape, so a colour change that is followed by no
    // text leaves no run.
    if (runs.empty() || runs.back().colour != current) runs.push_back({current, ""});
    runs.back().text += ch;
  };
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b') {
      append(bytes[i++]);
      continue;
    }
    const size_t end = bytes.find('m', i);
    // Without its closing letter the escape has no known end, so the rest cannot be split and the
    // loop gives up.
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated escape at " << i;
      break;
    }
    const std::string body = bytes.substr(i, end + 1 - i);
    i = end + 1;
    if (body == "\x1b[0m") {
      current = -1;
      continue;
    }
    int fg = 0, blink = 0;
    char tail = 0;
    // Expects exactly two numbers and the closing letter. A third number would leave ';' in `tail`
    // and be rejected; 5 turns blinking on and 25 turns it off.
    if (std::sscanf(body.c_str(), "\x1b[%d;%d%c", &fg, &blink, &tail) != 3 || tail != 'm' ||
        (blink != 5 && blink != 25)) {
      ADD_FAILURE() << "unexpected escape sequence";
      continue;
    }
    // Means not found; -1 is already taken by the reset.
    int palette = -2;
    for (int p = 0; p < 16; ++p) {
      if (foreground[p] == fg) palette = p;
    }
    EXPECT_NE(palette, -2) << "unexpected foreground " << fg;
    // For example, codes 91 and 5 give palette 12 plus 128, which is 140.
    current = palette + (blink == 5 ? 128 : 0);
  }
  return runs;
}

bool hasLineEnd(const std::string& text) {
  return text.find_first_of("\n\r") != std::string::npos;
}

// One line that takes the program through the banner, two accepted echoes and an option error, so
// each colour change is seen in a single run.
TEST(CommandLineTest, BannerAndEchoColoursOnATerminal) {
  TempDir dir;
  StringOutput out(true);
  FixedClock clock(kTodayDate);
  ScriptedKeys keys("");
  ProgramWorld world{posixEnv(), clock, out, keys};
  int status;
  {
    ScopedChdir here(dir.path());
    status = runHarrowix({"90", "/V", "/L"}, world);
  }
  EXPECT_EQ(status, 1);
  const std::string& bytes = out.text();
  // The terminal is left with its default attributes.
  ASSERT_GE(bytes.size(), 4u);
  // The size check above keeps this subtraction from wrapping round, as size_t is unsigned.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");

  const std::vector<ColourRun> runs = colourRuns(bytes.substr(0, bytes.size() - 4));
  // An ASSERT, since the checks below index the runs up to 4.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].colour, 14);
  EXPECT_EQ(runs[0].text, "\n\r Harrowix v.2.00");

  EXPECT_EQ(runs[1].colour, 10);
  // The wording is left open and just the shape is checked: the text continues the title's line
  // after a space and holds no line end but its last.
  const std::string& credit = runs[1].text;
  ASSERT_GE(credit.size(), 3u);
  EXPECT_EQ(credit[0], ' ');
  EXPECT_EQ(credit.substr(credit.size() - 2), "\n\r");
  EXPECT_FALSE(hasLineEnd(credit.substr(0, credit.size() - 2))) << "one line";

  EXPECT_EQ(runs[2].colour, 2);
  const std::string& credits = runs[2].text;
  ASSERT_GE(credits.size(), 5u);
  EXPECT_EQ(credits.substr(credits.size() - 4), "\n\r\n\r");
  EXPECT_FALSE(hasLineEnd(credits.substr(0, credits.size() - 4))) << "one line";

  EXPECT_EQ(runs[3].colour, 15);
  // Both echoes have the same colour, so they merge into one run.
  EXPECT_EQ(runs[3].text, weeding(90) + kVerbose);
  EXPECT_EQ(runs[4].colour, 140);
  // The usage text adds no escape of its own, so it takes on the blinking colour of the error
  // before it and joins its run.
  EXPECT_EQ(runs[4].text, kLError + testkit::kUsageText);
}

// The readings a typo may be behind, in the order of the command line; a
// duplicate option, /D# and <days> as written, and a bad <days> give none.
TEST(CommandLineTest, DoubtsOfEachReading) {
  // Reading stops at the first character that is not a digit, so "1,000" gives 1 day. In the last
  // case "x90" stops the parse before "-q" is reached, which is why that option raises no doubt.
  const struct {
    std::vector<std::string> args;
    CommandLineNotes doubts;
  } cases[] = {
      {{"180", "/Y", "/V", "/Y", "/D30", "/A"}, {}},
      {{"1,000"}, {"\"1,000\" is read as 1 day"}},
      {{"18O", "/q", ""},
       {"\"18O\" is read as 18 days", "/q is not an option of harrowix",
        "\"\" is not an option of harrowix"}},
      {{"90", "/D7,", "/N"}, {"\"/D7,\" is read as /D7", "/N is not an option of harrowix"}},
      {{"x90", "-q"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    StringOutput out(false);
    StringOutput err(false);
    Console console(out);
    Diagnostics diagnostics(err, "harrowix");
    // Declared outside the try so that doubts gathered before a stop can still be compared.
    CommandLineNotes doubts;
    try {
      parseCommandLine(c.args, kTodayText, console, diagnostics, &doubts);
    } catch (const FatalStop&) {
    }
    EXPECT_EQ(doubts, c.doubts);
  }
}

TEST(CommandLineTest, DefaultLogEchoAndLineFeedOnATerminal) {
  StringOutput out(true);
  Console console(out);
  StringOutput err(false);
  Diagnostics diagnostics(err, "harrowix");
  const RunOptions options = parseCommandLine({"7", "/Y"}, kTodayText, console, diagnostics);
  EXPECT_EQ(options.weedThreshold, 7);
  const std::vector<ColourRun> runs = colourRuns(out.text());
  // A single run shows that the closing line feed is written without a change of colour.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].colour, 15);
  // The final line feed is standard-output text, written after the echoes.
  EXPECT_EQ(runs[0].text, weeding(7) + kOverride + kDefaultLog + "\n");
  // parseCommandLine leaves the colour set; the reset at the end of a whole run is not its work.
  EXPECT_EQ(out.text().back(), '\n');
}

}  // namespace
}  // namespace harrowix

namespace harrowix {
namespace {

// Other programs read the run's options by the same rules, without a word on
// the console; a bad option is an error they can report.
TEST(ReadRunOptionsTest, SameRulesWithoutEchoes) {
  std::string error;
  // "/Lx" and "/D9" pass because a log and a guard were already given; "/Lx" alone is an error, as
  // the table below shows. value() throws if the line is refused, which fails the test.
  const RunOptions o =
      readRunOptions({"180", "/d7", "-l=WEED.LOG", "/Lx", "/Y", "/D9", "/q"}, &error).value();
  EXPECT_EQ(o.weedThreshold, 180);
  EXPECT_TRUE(o.logGiven);
  EXPECT_TRUE(o.plainLog);
  EXPECT_EQ(o.logName, "WEED.LOG");
  EXPECT_TRUE(o.guardDaysGiven);
  EXPECT_EQ(o.guardDays, 7);
  EXPECT_TRUE(o.override);
  EXPECT_FALSE(o.verbose);
  EXPECT_FALSE(o.ask);

  // The messages are the console's own error texts, without the usage text. A number that is too
  // large gets the same message as a zero; its size is told in the notes.
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  const Bad bad[] = {
      {{"180", "/D0"}, "\n\rError in '/D' Option!\n\r"},
      {{"180", "/Lx"}, "\n\rError in '/L' Command Line Option\n\r"},
      {{"0"}, "\n\rError in <days> Command Line Option\n\r"},
      {{"70000"}, "\n\rError in <days> Command Line Option\n\r"},
      {{"180", "/D40000"}, "\n\rError in '/D' Option!\n\r"},
  };
  for (const Bad& b : bad) {
    std::string message;
    EXPECT_FALSE(readRunOptions(b.args, &message)) << "no error for " << b.args.back();
    EXPECT_EQ(message, b.message);
  }

  // The notes of <days> and /D#, not the ones of ignored letters.
  CommandLineNotes notes;
  std::string message;
  // "/Q" is ignored without a note, though parseCommandLine reports such an option both on
  // standard error and among its doubts.
  EXPECT_TRUE(readRunOptions({"18O", "/Q"}, &message, &notes));
  EXPECT_EQ(notes, CommandLineNotes{"\"18O\" read as 18 days"});
  // Emptied so that the next comparison sees the notes of one call alone.
  notes.clear();
  // The notes are filled even when the line is refused, so a caller can add the reason to the
  // general message.
  EXPECT_FALSE(readRunOptions({"180", "/D99999"}, &message, &notes));
  EXPECT_EQ(notes, CommandLineNotes{"99999 days is more than 32767 (/D99999)"});
}

}  // namespace
}  // namespace harrowix
