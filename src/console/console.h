// Coloured console text in the PC text-mode palette (0 to 15, plus 128 for
// blinking). On a terminal a colour change becomes an ANSI SGR sequence and a
// bell is the BEL byte; on anything else no escape sequence is written and
// bells in console text are dropped, so a log of the output stays readable.
#pragma once

#include <string>
#include <string_view>

#include "console/output.h"

namespace harrowix {

namespace colour {
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kLightGrey = 7;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlink = 128;
constexpr int kBlinkingLightCyan = kBlink + kLightCyan;
constexpr int kBlinkingLightRed = kBlink + kLightRed;
}  // namespace colour

// The SGR sequence for a palette value: the foreground and the blink state,
// the background never.
std::string sgrFor(int colourValue);

// The SGR sequence that resets every attribute.
extern const char kSgrReset[];

// Whether the environment asks for no colour: NO_COLOR set and not empty, the
// common convention of terminal programs. The one variable the programs read.
bool noColorRequested();

class Console {
 public:
  // `colours` off (NO_COLOR) writes no colour or blink sequence, also on a
  // terminal; bells and the safe forms of names still follow the terminal.
  explicit Console(Output& output, bool colours = true) : output_(output), colours_(colours) {}

  void setColour(int value);
  int colour() const { return colour_; }
  // Console text in the current colour.
  void write(std::string_view text);
  // Console text after printf-style formatting ("%s" and "%d").
  void writeFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A user's name inside console text: on a terminal with every control
  // byte replaced and code page 437 shown as UTF-8; elsewhere as stored.
  void writeName(std::string_view name);
  // A standard-output text: always written exactly, bells included.
  void writeStdout(std::string_view text);
  void flush() { output_.flush(); }
  bool isTerminal() const { return output_.isTerminal(); }
  // Leaves the terminal with its default attributes; nothing on a pipe or
  // without colours.
  void resetTerminal();

 private:
  bool coloured() const { return colours_ && output_.isTerminal(); }

  Output& output_;
  bool colours_;
  int colour_ = colour::kLightGrey;
};

}  // namespace harrowix
