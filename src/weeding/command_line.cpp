#include "weeding/command_line.h"

#include <cctype>

#include "base/int_text.h"
#include "weeding/usage.h"

namespace harrowix {

namespace {

// A bad argument: its message and the usage text on the console, or, read
// without one, a CommandLineError.
[[noreturn]] void usageError(Console* console, const char* message) {
  if (!console) throw CommandLineError(message);
  console->setColour(colour::kBlinkingLightRed);
  console->write(message);
  showUsage(*console);
}

void echo(Console* console, const std::string& text) {
  if (!console) return;
  console->setColour(colour::kWhite);
  console->write(text);
}

// The command line's rules, echoing on `console` when there is one.
RunOptions readCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                           Console* console) {
  RunOptions options;
  if (args.empty() || (options.weedThreshold = decimalToInt16(args[0])) < 1)
    usageError(console, "\n\rError in <days> Command Line Option\n\r");

  if (console) {
    console->setColour(colour::kWhite);
    console->writeFormatted("Weeding Users after %d days of inactivity from %s\n\r",
                            options.weedThreshold, todayText.c_str());
  }

  bool seen[26] = {};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The first character is the switch character, whatever it is.
    if (arg.size() < 2) continue;
    const int letter = std::toupper(static_cast<unsigned char>(arg[1]));
    if (letter < 'A' || letter > 'Z') continue;
    bool& already = seen[letter - 'A'];
    switch (letter) {
      case 'A':
        if (already) break;
        options.ask = true;
        echo(console, "Ask Before Delete\n\r");
        break;
      case 'D':
        if (already) break;
        options.guardDays = decimalToInt16(arg.substr(2));
        if (options.guardDays < 1) usageError(console, "\n\rError in '/D' Option!\n\r");
        options.guardDaysGiven = true;
        if (console) {
          console->setColour(colour::kWhite);
          console->writeFormatted("Setting Internal Date Checking to %d Day(s)\n\r",
                                  options.guardDays);
        }
        break;
      case 'L':
        if (already) break;
        if (arg.size() < 3 || arg[2] != '=')
          usageError(console, "\n\rError in '/L' Command Line Option\n\r");
        options.logName = arg.substr(3);
        echo(console, "Logging to " + options.logName + "\n\r");
        options.logGiven = true;
        options.plainLog = true;
        break;
      case 'V':
        if (already) break;
        options.verbose = true;
        echo(console, "Verbose Mode On\n\r");
        break;
      case 'Y':
        if (already) break;
        options.override = true;
        echo(console, "Overriding Date Protection\n\r");
        break;
      default:
        continue;  // not an option: ignored silently
    }
    already = true;
  }

  if (!options.logGiven) echo(console, "Logging to Vellomar's SYSOP.LOG\n\r");
  if (console) console->writeStdout("\n");
  return options;
}

}  // namespace

RunOptions parseCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console& console) {
  return readCommandLine(args, todayText, &console);
}

RunOptions readRunOptions(const std::vector<std::string>& args) {
  return readCommandLine(args, DateText(), nullptr);
}

}  // namespace harrowix
