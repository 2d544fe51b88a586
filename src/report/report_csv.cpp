/*
 * Writes the surveyed users as CSV text, one line each. renderCsv gathers the fields as plain
 * strings, and line() quotes and joins them. csvText is applied before that, so its apostrophe
 * ends up inside the quotes.
 */
#include "report/report_csv.h"

#include <vector>

#include "calendar/day_number.h"
#include "console/display_name.h"

namespace harrowix {

namespace {

constexpr char kLineEnd[] = "\r\n";

std::string line(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += csvField(fields[i]);
  }
  return text + kLineEnd;
}

const char* yesNo(bool value) {
  return value ? "yes" : "no";
}

}  // namespace

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    // Al "Ace" is written as "Al ""Ace""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvText(std::string_view text) {
  // Only the first character decides: "=1+1" becomes "'=1+1". The emptiness test must come first,
  // as text[0] needs a character. Numbers bypass this function, so -3 days stays a number.
  const bool formula =
      !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
  return (formula ? "'" : "") + std::string(text);
}

std::string renderCsv(const BoardReport& report) {
  std::vector<std::string> header = {"number",    "name",    "last_on",      "days",
                                     "protected", "deleted", "mail_headers", "short_messages"};
  // The rows below add their verdict under the same condition; if the two differed, last_on_date
  // would stand under the wrong heading.
  if (report.forecast) header.push_back("verdict");
  // Added after every other column, so none of them moves.
  header.push_back("last_on_date");
  std::string text = line(header);
  for (const SurveyedUser& u : report.survey.users) {
    // Names and dates in UTF-8 with control bytes replaced, as on the
    // terminal, and never a formula.
    std::vector<std::string> fields = {std::to_string(u.number),
                                       csvText(terminalSafeName(u.facts.name)),
                                       csvText(terminalSafeName(u.facts.lastOnDate)),
                                       std::to_string(u.facts.inactivityDays),
                                       yesNo(u.facts.isProtected),
                                       yesNo(u.facts.deleted),
                                       std::to_string(u.mailHeaders),
                                       std::to_string(u.shortMessages)};
    if (report.forecast)
      fields.push_back(verdictName(verdictFor(u.facts, report.forecast->options)));
    // Without a usable date this may be an empty field, which still keeps its place in the line.
    fields.push_back(isoDateOf(parseStoredDate(u.facts.lastOnDate)));
    text += line(fields);
  }
  return text;
}

}  // namespace harrowix
