// How the report lays its text out: colours, padded columns, counted nouns,
// and names, dates and paths shown safely on the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "report/board_survey.h"

namespace harrowix::layout {

constexpr int kHeadingColour = colour::kYellow;
constexpr int kTextColour = colour::kLightGrey;
constexpr int kGoodColour = colour::kLightGreen;
constexpr int kBadColour = colour::kLightRed;
// The width of the labels before the text of a row.
constexpr size_t kLabelWidth = 16;

// Characters a text takes on the terminal (UTF-8, every character one column).
size_t displayWidth(std::string_view text);

std::string num(int64_t value);
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);
// "1 record", "2 records".
std::string plural(size_t count, const char* one, const char* many);

std::string shownName(const SurveyedUser& u);
// A path as the terminal shows it: the directories come from Vellomar.dat,
// so they are shown the way names are, and no byte of them can drive the
// terminal.
std::string shownPath(const std::string& path);
// A stored date with its four-digit year beside it when it is a real date:
// "12/24/126 = 2026-12-24".
std::string withIsoDate(const std::string& stored);
std::string shownDate(const UserFacts& facts);

// A heading line, then the text colour.
void heading(Console& console, const std::string& text);
// "  <label padded> <text>", the text in its colour.
void row(Console& console, const std::string& label, const std::string& text, int textColour);

}  // namespace harrowix::layout
