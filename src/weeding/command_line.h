// The command line: <days> first, then /V /A /L=<file> /Y /D# in any order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/diagnostics.h"
#include "weeding/run_context.h"

namespace harrowix {

// Lines for standard error, each without the program's name, that make a
// reading of the command line visible: text after the digits of <days>, a
// number too large for 16 bits, an argument ignored.
using CommandLineNotes = std::vector<std::string>;

// <days> by the run's rule: the value, or 0 when the text gives no number of
// 1 to 32767 (the usage error); a note when the digits give more than 32767
// or text follows them.
struct DaysArgument {
  int16_t value = 0;
  std::string note;
  bool textAfter = false;  // a value of 1 or more with text after its digits
};
DaysArgument readDays(const std::string& arg);

// Reads the arguments (without the program name) into options, echoing each
// option on the console as it is read and each note on `diagnostics`. A bad
// argument shows its message and the usage text and ends the run with exit
// status 1. Each reading a typo may be behind (an argument ignored, text
// after the digits of <days> or /D#) goes to *doubts when it is given, as a
// part of a question: "-q is not an option of harrowix".
RunOptions parseCommandLine(const std::vector<std::string>& args, const DateText& todayText,
                            Console& console, Diagnostics& diagnostics,
                            CommandLineNotes* doubts = nullptr);

// Reads the arguments by the same rules without echoing anything, for the
// programs that take the run's options. A bad argument gives nullopt and
// sets *error to the message the run would show (line ends included); the
// notes about <days> and /D# go to *notes when it is given.
std::optional<RunOptions> readRunOptions(const std::vector<std::string>& args, std::string* error,
                                         CommandLineNotes* notes = nullptr);

}  // namespace harrowix
