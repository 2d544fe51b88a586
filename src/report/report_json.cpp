/*
 * Writes the finished BoardReport as a single JSON object through one JsonWriter, handed by
 * reference from function to function. Keys appear in the order of the calls, so a helper that
 * writes a bare object, such as writeUser or writeForecast, needs its array or key opened first.
 * Nothing is read from the board here: everything comes from the report and from the Today passed
 * beside it.
 */
#include "report/report_json.h"

#include <vector>

#include "base/json_writer.h"
#include "calendar/day_number.h"
#include "console/display_name.h"

namespace harrowix {

namespace {

void writeDate(JsonWriter& json, const char* textKey, const char* isoKey,
               const std::string& stored) {
  json.key(textKey).value(decodedName(stored));
  json.key(isoKey).dateOrNull(isoDateOf(parseStoredDate(stored)));
}

void writeUser(JsonWriter& json, const SurveyedUser& u, const BoardReport& report) {
  json.beginObject();
  json.key("number").number(u.number);
  json.key("name").value(decodedName(u.facts.name));
  writeDate(json, "last_on", "last_on_date", u.facts.lastOnDate);
  json.key("days").number(u.facts.inactivityDays);
  json.key("protected").flag(u.facts.isProtected);
  json.key("deleted").flag(u.facts.deleted);
  json.key("mail_headers").number(static_cast<int64_t>(u.mailHeaders));
  json.key("short_messages").number(static_cast<int64_t>(u.shortMessages));
  // Without a forecast this key is left out altogether, while the top-level "forecast" key is then
  // present and null.
  if (report.forecast) {
    json.key("verdict").value(verdictName(verdictFor(u.facts, report.forecast->options)));
  }
  json.endObject();
}

// Writes its own key; an empty list comes out as an empty array, not as null.
void writeNumbers(JsonWriter& json, const char* name, const std::vector<SurveyedUser>& users) {
  json.key(name).beginArray();
  for (const SurveyedUser& u : users)
    json.number(u.number);
  json.endArray();
}

void writeForecast(JsonWriter& json, const RunForecast& f) {
  json.beginObject();
  json.key("threshold").number(f.options.weedThreshold);
  writeNumbers(json, "weeded", f.weeded);
  writeNumbers(json, "spared", f.spared);
  writeNumbers(json, "passed_over", f.passedOver);
  json.key("stops").flag(f.stop != RunStop::kNone);
  json.key("stop_message");
  // Null here goes with "stops" being false, since both test the same field.
  if (f.stop == RunStop::kNone)
    json.null();
  else
    json.value(decodedName(f.stopMessage));
  json.key("date_warning").flag(f.dateWarning);
  json.key("new_user_count");
  if (f.newUserCount)
    json.number(*f.newUserCount);
  else
    json.null();
  json.endObject();
}

}  // namespace

std::string renderJson(const BoardReport& report, const Today& today) {
  const BoardSurvey& board = report.survey;
  JsonWriter json;
  json.beginObject();
  json.key("format").number(kReportJsonFormat);
  // buildReport gives surveyBoard this number from the Today whose text follows, so the number and
  // the text name one day.
  json.key("today").number(board.today);
  writeDate(json, "today_text", "today_date", today.text);
  json.key("user_count").number(board.userCount);
  json.key("users_not_deleted").number(static_cast<int64_t>(usersNotDeleted(board)));
  json.key("locked").flag(board.userFileLocked);
  json.key("problems").number(static_cast<int64_t>(report.problems.size()));
  json.key("users").beginArray();
  for (const SurveyedUser& u : board.users)
    writeUser(json, u, report);
  json.endArray();
  json.key("forecast");
  if (report.forecast)
    writeForecast(json, *report.forecast);
  else
    json.null();
  json.endObject();
  return json.text();
}

}  // namespace harrowix
