#include "weeding/command_line.h"

#include <cctype>

#include "base/int_text.h"
#include "weeding/usage.h"

namespace harrowix {

namespace {

constexpr char kDaysError[] = "\n\rError in <days> Command Line Option\n\r";
constexpr char kGuardDaysError[] = "\n\rError in '/D' Option!\n\r";
constexpr char kLogError[] = "\n\rError in '/L' Command Line Option\n\r";

void echo(Console* console, const std::string& text) {
  if (!console) return;
  console->setColour(colour::kWhite);
  console->write(text);
}

// Carries out the option of `letter` in `arg` on its first occurrence,
// echoing it; the message of a bad one, else nullptr.
const char* takeOption(int letter, const std::string& arg, RunOptions& options, Console* console) {
  switch (letter) {
    case 'A':
      options.ask = true;
      echo(console, "Ask Before Delete\n\r");
      break;
    case 'D':
      options.guardDays = decimalToInt16(arg.substr(2));
      if (options.guardDays < 1) return kGuardDaysError;
      options.guardDaysGiven = true;
      if (console) {
        console->setColour(colour::kWhite);
        console->writeFormatted("Setting Internal Date Checking to %d Day(s)\n\r",
                                options.guardDays);
      }
      break;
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

bool isOptionLetter(int letter) {
  return letter == 'A' || letter == 'D' || letter == 'L' || letter == 'V' || letter == 'Y';
}

// The command line's rules, echoing on `console` when there is one. Returns
// the message of the first bad argument, with the echoes before it written;
// nullptr when every argument is good.
const char* readCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console* console, RunOptions& options) {
  if (args.empty() || (options.weedThreshold = decimalToInt16(args[0])) < 1) return kDaysError;
  if (console) {
    console->setColour(colour::kWhite);
    console->writeFormatted("Weeding Users after %d days of inactivity from %s\n\r",
                            options.weedThreshold, todayText.c_str());
  }
  bool seen[26] = {};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The first character is the switch character, whatever it is; letters
    // that are no option are ignored silently, and so is every occurrence
    // of an option after its first.
    if (arg.size() < 2) continue;
    const int letter = std::toupper(static_cast<unsigned char>(arg[1]));
    if (!isOptionLetter(letter) || seen[letter - 'A']) continue;
    if (const char* error = takeOption(letter, arg, options, console)) return error;
    seen[letter - 'A'] = true;
  }
  if (!options.logGiven) echo(console, "Logging to Vellomar's SYSOP.LOG\n\r");
  if (console) console->writeStdout("\n");
  return nullptr;
}

}  // namespace

RunOptions parseCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console& console) {
  RunOptions options;
  if (const char* error = readCommandLine(args, todayText, &console, options)) {
    console.setColour(colour::kBlinkingLightRed);
    console.write(error);
    showUsage(console);
  }
  return options;
}

std::optional<RunOptions> readRunOptions(const std::vector<std::string>& args, std::string* error) {
  RunOptions options;
  if (const char* bad = readCommandLine(args, DateText(), nullptr, options)) {
    *error = bad;
    return std::nullopt;
  }
  return options;
}

}  // namespace harrowix
