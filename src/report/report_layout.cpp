/*
 * Formats the pieces of the report: padded columns, counted nouns, names, paths and dates. Padding
 * goes by displayWidth and not by bytes, so names with accents still line up. heading and row both
 * leave the console in kTextColour.
 */
#include "report/report_layout.h"

#include "calendar/day_number.h"
#include "console/display_name.h"

namespace harrowix::layout {

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text) {
    // In UTF-8 the bytes after the first of a character have the top bits 10. "é" is 0xC3 0xA9;
    // the second byte masks to 0x80 and is not counted, so the width is 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string num(int64_t value) {
  return std::to_string(value);
}

std::string padRight(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  // Longer text comes back uncut. The test also keeps width - w, which is unsigned, from wrapping
  // round to a huge count.
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// Zero takes the plural: "0 users".
std::string plural(size_t count, const char* one, const char* many) {
  return num(static_cast<int64_t>(count)) + " " + (count == 1 ? one : many);
}

std::string shownName(const SurveyedUser& u) {
  return terminalSafeName(u.facts.name);
}

std::string shownPath(const std::string& path) {
  return terminalSafeName(path);
}

std::string withIsoDate(const std::string& stored) {
  const std::string iso = isoDateOf(parseStoredDate(stored));
  const std::string shown = terminalSafeName(stored);
  return iso.empty() ? shown : shown + " = " + iso;
}

std::string shownDate(const UserFacts& facts) {
  return facts.lastOnDate.empty() ? "(empty)" : withIsoDate(facts.lastOnDate);
}

void heading(Console& console, const std::string& text) {
  console.setColour(kHeadingColour);
  console.write(text + "\n");
  console.setColour(kTextColour);
}

void row(Console& console, const std::string& label, const std::string& text, int textColour) {
  console.setColour(kTextColour);
  console.write("  " + padRight(label, kLabelWidth));
  console.setColour(textColour);
  console.write(text + "\n");
  console.setColour(kTextColour);
}

}  // namespace harrowix::layout
