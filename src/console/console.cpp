/*
 * Turns palette values into ANSI sequences and passes text to the output, adapting both to whether
 * it is a terminal. Formatted text goes through write and so loses its bells elsewhere, while
 * names and standard-output texts bypass that filter.
 */
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/display_name.h"

namespace harrowix {

bool noColorRequested() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && *noColor != '\0';
}

namespace {
constexpr int kPaletteMask = 15;
// Palette order: black, blue, green, cyan, red, magenta, brown, light grey,
// then their bright forms; ANSI orders red, green, yellow, blue, ...
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kSgrBlinkOn = 5;
constexpr int kSgrBlinkOff = 25;
}  // namespace

const char kSgrReset[] = "\x1b[0m";

std::string sgrFor(int colourValue) {
  // The mask strips the blink bit: 140 is 128 + 12, so it gives foreground 91 with blink 5.
  const int foreground = kSgrForeground[colourValue & kPaletteMask];
  // Blink off is sent explicitly, because a new foreground alone would leave an earlier blink
  // running.
  const int blink = (colourValue & colour::kBlink) != 0 ? kSgrBlinkOn : kSgrBlinkOff;
  return "\x1b[" + std::to_string(foreground) + ";" + std::to_string(blink) + "m";
}

void Console::setColour(int value) {
  colour_ = value;
  if (coloured()) output_.write(sgrFor(value));
}

void Console::write(std::string_view text) {
  if (output_.isTerminal()) {
    output_.write(text);
    return;
  }
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '\a') plain += c;
  }
  output_.write(plain);
}

void Console::writeFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up its argument list, so the second pass needs its own copy.
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // A formatting error or an empty result leaves the text empty.
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(again);
  write(text);
}

void Console::writeName(std::string_view name) {
  output_.write(output_.isTerminal() ? terminalSafeName(name) : std::string(name));
}

void Console::writeStdout(std::string_view text) {
  output_.write(text);
}

void Console::resetTerminal() {
  if (coloured()) output_.write(kSgrReset);
}

}  // namespace harrowix
