#include "weeding/command_line.h"

#include <cctype>
#include <functional>

#include "base/int_text.h"
#include "weeding/usage.h"

namespace harrowix {

namespace {

constexpr char kDaysError[] = "\n\rError in <days> Command Line Option\n\r";
constexpr char kGuardDaysError[] = "\n\rError in '/D' Option!\n\r";
constexpr char kLogError[] = "\n\rError in '/L' Command Line Option\n\r";

constexpr char kSeeHelp[] = "; harrowix --help shows the usage";

// Where the notes of a reading go; nothing when it is empty.
using NoteSink = std::function<void(const std::string&)>;

void note(const NoteSink& sink, const std::string& text) {
  if (sink) sink(text);
}

// Where each kind of line of a reading goes: `notes` hears of text after
// digits and numbers too large, `ignored` of each argument that selects no
// option, `bad` of the line that says what was wrong, `doubts` of each
// reading a typo may be behind, as a part of the question about them.
struct Sinks {
  NoteSink notes, ignored, bad, doubts;
};

std::string daysText(int value) {
  return std::to_string(value) + (value == 1 ? " day" : " days");
}

std::string tooLargeNote(const Count16& count) {
  return std::string(count.digits) + " days is more than 32767";
}

void echo(Console* console, const std::string& text) {
  if (!console) return;
  console->setColour(colour::kWhite);
  console->write(text);
}

// /D#: the days of the date check, or the message of a bad value.
const char* takeGuardDays(const std::string& arg, RunOptions& options, Console* console,
                          const Sinks& sinks) {
  const Count16 count = readCount16(std::string_view(arg).substr(2));
  if (count.tooLarge && !count.negative) note(sinks.notes, tooLargeNote(count) + " (" + arg + ")");
  options.guardDays = count.value;
  if (options.guardDays < 1) return kGuardDaysError;
  if (count.textAfter) {
    const std::string read = "\"" + arg + "\" read as /D" + std::to_string(count.value);
    note(sinks.notes, read);
    note(sinks.doubts, "\"" + arg + "\" is read as /D" + std::to_string(count.value));
  }
  options.guardDaysGiven = true;
  if (console) {
    console->setColour(colour::kWhite);
    console->writeFormatted("Setting Internal Date Checking to %d Day(s)\n\r", options.guardDays);
  }
  return nullptr;
}

// Carries out the option of `letter` in `arg` on its first occurrence,
// echoing it; the message of a bad one, else nullptr.
const char* takeOption(int letter, const std::string& arg, RunOptions& options, Console* console,
                       const Sinks& sinks) {
  switch (letter) {
    case 'A':
      options.ask = true;
      echo(console, "Ask Before Delete\n\r");
      break;
    case 'D':
      return takeGuardDays(arg, options, console, sinks);
    case 'L':
      if (arg.size() < 3 || arg[2] != '=') return kLogError;
      options.logName = arg.substr(3);
      echo(console, "Logging to " + options.logName + "\n\r");
      options.logGiven = true;
      options.plainLog = true;
      break;
    case 'V':
      options.verbose = true;
      echo(console, "Verbose Mode On\n\r");
      break;
    case 'Y':
      options.override = true;
      echo(console, "Overriding Date Protection\n\r");
      break;
  }
  return nullptr;
}

// What was wrong with `arg`, whose option of `letter` (0 for <days>) gave
// a usage error, for standard error; empty where a note said it already.
std::string badArgumentLine(int letter, const std::string& arg) {
  if (letter == 'L') return arg + ": the log file is given as /L=<filename>" + kSeeHelp;
  const Count16 count = readCount16(std::string_view(arg).substr(letter == 'D' ? 2 : 0));
  if (count.tooLarge && !count.negative) return "";
  if (letter == 'D') return arg + ": /D# takes a number of days from 1 to 32767" + kSeeHelp;
  return "<days> must be a number from 1 to 32767, not \"" + arg + "\"" + kSeeHelp;
}

// An argument as a line shows it; an empty one as "".
std::string shownArgument(const std::string& arg) {
  return arg.empty() ? std::string("\"\"") : arg;
}

bool isOptionLetter(int letter) {
  return letter == 'A' || letter == 'D' || letter == 'L' || letter == 'V' || letter == 'Y';
}

// The command line's rules, echoing on `console` when there is one. Returns
// the message of the first bad argument, with the echoes before it written;
// nullptr when every argument is good.
const char* readCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console* console, RunOptions& options, const Sinks& sinks) {
  if (args.empty()) {
    note(sinks.bad, std::string("<days> is missing") + kSeeHelp);
    return kDaysError;
  }
  const DaysArgument days = readDays(args[0]);
  note(sinks.notes, days.note);
  if ((options.weedThreshold = days.value) < 1) {
    note(sinks.bad, badArgumentLine(0, args[0]));
    return kDaysError;
  }
  if (days.textAfter) note(sinks.doubts, "\"" + args[0] + "\" is read as " + daysText(days.value));
  if (console) {
    console->setColour(colour::kWhite);
    console->writeFormatted("Weeding Users after %d days of inactivity from %s\n\r",
                            options.weedThreshold, todayText.c_str());
  }
  bool seen[26] = {};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The first character is the switch character, whatever it is; letters
    // that are no option are ignored, and so is every occurrence of an
    // option after its first.
    const int letter = arg.size() < 2 ? 0 : std::toupper(static_cast<unsigned char>(arg[1]));
    if (!isOptionLetter(letter)) {
      note(sinks.ignored, arg);
      note(sinks.doubts, shownArgument(arg) + " is not an option of harrowix");
      continue;
    }
    if (seen[letter - 'A']) continue;
    if (const char* error = takeOption(letter, arg, options, console, sinks)) {
      note(sinks.bad, badArgumentLine(letter, arg));
      return error;
    }
    seen[letter - 'A'] = true;
  }
  if (!options.logGiven) echo(console, "Logging to Vellomar's SYSOP.LOG\n\r");
  if (console) console->writeStdout("\n");
  return nullptr;
}

}  // namespace

DaysArgument readDays(const std::string& arg) {
  const Count16 count = readCount16(arg);
  DaysArgument days;
  if (count.tooLarge) {
    if (!count.negative) days.note = tooLargeNote(count);
    return days;
  }
  days.value = count.value;
  days.textAfter = days.value >= 1 && count.textAfter;
  if (days.textAfter) days.note = "\"" + arg + "\" read as " + std::to_string(days.value) + " days";
  return days;
}

RunOptions parseCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console& console, Diagnostics& diagnostics, CommandLineNotes* doubts) {
  // The console's text so far goes out first, so a shared terminal shows
  // each line where it belongs.
  const NoteSink notes = [&](const std::string& text) {
    if (text.empty()) return;
    console.flush();
    diagnostics.report(text);
  };
  const NoteSink ignored = [&](const std::string& arg) {
    notes("option " + shownArgument(arg) +
          " ignored (not an option of harrowix; --dry-run previews a run)");
  };
  std::string badLine;
  const NoteSink bad = [&](const std::string& text) { badLine = text; };
  const NoteSink doubt = [doubts](const std::string& text) {
    if (doubts) doubts->push_back(text);
  };
  RunOptions options;
  if (const char* error =
          readCommandLine(args, todayText, &console, options, {notes, ignored, bad, doubt})) {
    console.setColour(colour::kBlinkingLightRed);
    console.write(error);
    showUsage(console, &diagnostics, badLine);
  }
  return options;
}

std::optional<RunOptions> readRunOptions(const std::vector<std::string>& args, std::string* error,
                                         CommandLineNotes* notes) {
  const NoteSink sink = [notes](const std::string& text) {
    if (notes && !text.empty()) notes->push_back(text);
  };
  RunOptions options;
  if (const char* bad = readCommandLine(args, DateText(), nullptr, options, {sink, {}, {}, {}})) {
    *error = bad;
    return std::nullopt;
  }
  return options;
}

}  // namespace harrowix
