// The report as comma-separated values for spreadsheets (RFC 4180): a header
// line, then one line per examined user, each line ended by CR LF.
#pragma once

#include <string>
#include <string_view>

#include "report/report_run.h"

namespace harrowix {

// A field as it is written: quoted, with its quotes doubled, when it holds a
// comma, a quote, a carriage return or a line feed; as it is otherwise.
std::string csvField(std::string_view text);

// A text from the board (a name, a stored date) as a field's value: with a
// leading "'" when it starts with "=", "+", "-" or "@", so a spreadsheet
// shows it as text and never takes it for a formula.
std::string csvText(std::string_view text);

// Columns: number, name, last_on, days, protected, deleted, mail_headers,
// short_messages, and verdict when the report has a threshold.
std::string renderCsv(const BoardReport& report);

}  // namespace harrowix
