/*
 * Writes the journal's runs as a JSON document, newest first. One function walks the runs and
 * another writes each as an object, with two helpers deriving the states the journal does not hold
 * as a single field.
 */
#include "undo/undo_json.h"

#include "base/json_writer.h"
#include "calendar/day_number.h"
#include "console/display_name.h"
#include "weeding/run_journal.h"
#include "weeding/run_recovery.h"

namespace harrowix {

namespace {

// How far undos of the run went, as the list's last words say it.
const char* undoState(const JournalRun& run) {
  // An undo that finished but left 2 users counts as partly undone, the same as one begun and
  // never finished; undo_cut_short tells the two apart.
  if (run.undone && run.usersLeft == 0) return "undone";
  if (run.undone || !run.undoBegun.empty()) return "partly_undone";
  return "not_undone";
}

// Whether the run stopped before its end, as the list tells it.
bool stoppedEarly(const JournalRun& run) {
  // A run that does not mark its end is judged by its traces: users weeded but no count means it
  // stopped early, while one that weeded nobody passes as complete.
  if (run.marksItsEnd()) return !run.ended;
  return run.weededCount() > 0 && !run.count;
}

void writeRun(JsonWriter& json, const JournalRun& run, bool finishedNext) {
  const RunHeader& h = run.header;
  json.beginObject();
  json.key("serial").number(h.serial);
  json.key("day").number(h.dayNumber);
  json.key("date_text").value(decodedName(h.dateText));
  json.key("date").dateOrNull(isoDateOf(parseStoredDate(h.dateText)));
  json.key("command").value(decodedName(runCommandText(h)));
  json.key("threshold").number(h.threshold);
  json.key("log").value(decodedName(h.logPath));
  json.key("weeded").number(static_cast<int64_t>(run.weededCount()));
  json.key("protected").number(static_cast<int64_t>(run.protectedCount()));
  json.key("stopped_before_end").flag(stoppedEarly(run));
  json.key("finished_by_next_run").flag(finishedNext);
  json.key("undo").value(undoState(run));
  json.key("undo_cut_short").flag(!run.undone && !run.undoBegun.empty());
  json.key("users_restored").number(run.usersRestored);
  json.key("users_left").number(run.usersLeft);
  json.endObject();
}

}  // namespace

std::string runListJson(const Journal& journal, const std::string& journalPath) {
  JsonWriter json;
  json.beginObject();
  json.key("format").number(kUndoJsonFormat);
  json.key("journal").value(decodedName(journalPath));
  json.key("exists").flag(journal.exists);
  json.key("runs").beginArray();
  // Matched by address below, so the pointer and the loop must refer to the same journal object.
  const JournalRun* finishedNext = runToFinish(journal);
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run)
    writeRun(json, *run, &*run == finishedNext);
  json.endArray();
  json.endObject();
  return json.text();
}

}  // namespace harrowix
