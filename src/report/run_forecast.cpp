#include "report/run_forecast.h"

#include <algorithm>
#include <memory>

#include "base/coding.h"
#include "base/fatal_stop.h"
#include "base/int_text.h"
#include "base/stop_catalogue.h"
#include "bbsfiles/dry_run_env.h"
#include "bbsfiles/last_run_file.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/read_failure.h"
#include "bbsfiles/system_config.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/output.h"
#include "weeding/decision.h"
#include "weeding/run_phases.h"
#include "weeding/run_progress.h"

namespace harrowix {

namespace {

// The keys of a run nobody answers; with /Y none is ever asked for.
class NoKeys : public KeySource {
 public:
  std::optional<unsigned char> readKey() override { return std::nullopt; }
};

// The place a stop ends the run, by the stop's kind.
RunStop runStopOf(StopKind kind) {
  static const struct {
    StopKind kind;
    RunStop stop;
  } kStops[] = {
      {{StopFile::kLog, StopOp::kOpen}, RunStop::kNoActivityLog},
      {{StopFile::kLastRun, StopOp::kOpen}, RunStop::kNoLastRunFile},
      {{StopFile::kMail, StopOp::kOpen}, RunStop::kNoMailFile},
      {{StopFile::kShortMessages, StopOp::kOpen}, RunStop::kNoShortMessageFile},
      {{StopFile::kIndex, StopOp::kOpen}, RunStop::kNoIndexFile},
      {{StopFile::kIndexTemp, StopOp::kOpen}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndexTemp, StopOp::kIsLink}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndexTemp, StopOp::kIsFifo}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndexTemp, StopOp::kIsCharacterDevice}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndexTemp, StopOp::kIsBlockDevice}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndexTemp, StopOp::kNotAFile}, RunStop::kIndexTempBlocked},
      {{StopFile::kIndex, StopOp::kRename}, RunStop::kIndexRenameRefused},
      {{StopFile::kNone, StopOp::kOverWeedCap}, RunStop::kOverWeedCap},
  };
  for (const auto& s : kStops) {
    if (s.kind == kind) return s.stop;
  }
  return RunStop::kOther;
}

// The positions of the records of `path` whose bytes the dry run changed,
// in the order of the writes.
std::vector<size_t> changedRecordsOf(const DryRunEnv& dry, const std::string& path,
                                     size_t recordSize) {
  std::vector<size_t> records;
  for (const DryRunEnv::Write& w : dry.writes()) {
    if (w.path != path || !w.changed || w.length == 0) continue;
    const auto first = static_cast<size_t>(w.offset) / recordSize;
    const auto last = static_cast<size_t>(w.offset + w.length - 1) / recordSize;
    for (size_t r = first; r <= last; ++r)
      records.push_back(r);
  }
  return records;
}

// The same in file order, each record once.
std::vector<size_t> changedRecordSet(const DryRunEnv& dry, const std::string& path,
                                     size_t recordSize) {
  std::vector<size_t> records = changedRecordsOf(dry, path, recordSize);
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

// Whether one write of the dry run to `path` covered bytes [from, to); with
// no range, whether it wrote to `path` at all.
bool wrote(const DryRunEnv& dry, const std::string& path, int64_t from = -1, int64_t to = -1) {
  return std::any_of(dry.writes().begin(), dry.writes().end(), [&](const DryRunEnv::Write& w) {
    return w.path == path && (from < 0 || (w.offset <= from && w.offset + w.length >= to));
  });
}

// Whether the dry run renamed a file over `path`, or over the file a link
// there leads to, as a replacement does.
bool renamedOver(Env& env, const DryRunEnv& dry, const std::string& path) {
  std::string replaced = path;
  if (!env.followLinks(path, &replaced)) replaced = path;
  return std::any_of(dry.renames().begin(), dry.renames().end(),
                     [&](const DryRunEnv::Rename& r) { return r.to == replaced; });
}

// The entries of the old index that the new one lacks, and the bytes after
// its last whole entry: the new index is the old one with entries removed.
void compareIndexes(File& before, File& after, RunForecast& forecast) {
  std::vector<uint8_t> old(userindex::kRecordSize), kept(userindex::kRecordSize);
  // The bytes of a whole entry or fewer at the end; a failed read stops.
  const auto readEntry = [](File& file, std::vector<uint8_t>& entry) {
    const ReadResult got = file.read(entry.data(), entry.size());
    if (got.failed) stopReading(StopFile::kIndex, file.path(), file.lastError());
    return got.bytes;
  };
  bool keptLeft = readEntry(after, kept) == kept.size();
  size_t got;
  for (size_t position = 0; (got = readEntry(before, old)) == old.size(); ++position) {
    if (keptLeft && old == kept)
      keptLeft = readEntry(after, kept) == kept.size();
    else
      forecast.droppedIndexEntries.push_back(position);
  }
  forecast.droppedIndexBytes = static_cast<int64_t>(got);
}

// Reads what the dry run left in the index and the user count.
void readCompletion(Env& env, DryRunEnv& dry, const BoardSurvey& board, RunForecast& forecast) {
  const std::string& index = board.indexFile.path;
  // The run renames the new index over the file a link there leads to.
  std::string replaced = index;
  if (!env.followLinks(index, &replaced)) replaced = index;
  forecast.indexRewritten = renamedOver(env, dry, index);
  if (forecast.indexRewritten) {
    std::unique_ptr<File> before = env.open(index, OpenMode::kRead);
    std::unique_ptr<File> after = dry.open(replaced, OpenMode::kRead);
    if (before && after) compareIndexes(*before, *after, forecast);
  }

  const std::string config = resolvePath(dry, kConfigFileName);
  const auto count = static_cast<int64_t>(config::kUserCount);
  if (wrote(dry, config, count, count + 2)) {
    std::unique_ptr<File> file = dry.open(config, OpenMode::kRead);
    uint8_t bytes[2];
    if (file && file->seek(count)) {
      const ReadResult got = file->read(bytes, sizeof bytes);
      if (got.failed) stopReading(StopFile::kConfig, file->path(), file->lastError());
      if (got.bytes == sizeof bytes) forecast.newUserCount = decodeInt16(bytes);
    }
  }
}

// The pass's decisions for the survey's users, in file order.
void sortByVerdict(const BoardSurvey& board, RunForecast& forecast) {
  for (const SurveyedUser& u : board.users) {
    switch (verdictFor(u.facts, forecast.options)) {
      case Verdict::kWeed:
        forecast.weeded.push_back(u);
        break;
      case Verdict::kProtected:
        forecast.spared.push_back(u);
        break;
      case Verdict::kDeleted:
        forecast.passedOver.push_back(u);
        break;
      case Verdict::kKeep:
        break;
    }
  }
}

}  // namespace

RunOptions reportedRun(RunOptions given) {
  given.override = true;
  given.ask = false;
  given.verbose = false;
  return given;
}

Verdict verdictFor(const UserFacts& user, const RunOptions& run) {
  switch (decideUser(user, run)) {
    case Outcome::kWeed:
      return Verdict::kWeed;
    case Outcome::kProtected:
      return Verdict::kProtected;
    case Outcome::kAlreadyWeeded:
      return Verdict::kDeleted;
    case Outcome::kNotCandidate:
    case Outcome::kAsk:
    case Outcome::kSpared:
      break;
  }
  return Verdict::kKeep;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kKeep:
      return "keep";
    case Verdict::kWeed:
      return "weed";
    case Verdict::kProtected:
      return "protected";
    case Verdict::kDeleted:
      return "deleted";
  }
  return "";
}

bool raisesDateWarning(const BoardSurvey& board) {
  return dateLooksWrong(board.lastRun.lastRunDay, board.guardDays, board.today);
}

RunForecast forecastRun(Env& env, const BoardSurvey& board, const Today& today,
                        const RunOptions& run) {
  RunForecast forecast;
  forecast.options = run;
  sortByVerdict(board, forecast);

  // The run itself, with every write kept in memory.
  DryRunEnv dry(env);
  NullOutput nowhere;
  Console console(nowhere);
  NoKeys keys;
  Diagnostics quiet(nowhere, "");
  RunContext ctx{dry, console, keys, quiet, today.dayNumber, today.text, run, {}};
  ctx.todayPastLastDay = today.pastLastDay;
  try {
    runPhases(ctx);
  } catch (const FatalStop& stop) {
    // A board that cannot be read gives no forecast at all.
    if (stop.kind().op == StopOp::kRead) throw;
    forecast.stop = runStopOf(stop.kind());
    forecast.stopKind = stop.kind();
    forecast.stopPhase = ctx.phase;
    forecast.stopBeforeChange = dynamic_cast<const StopBeforeChange*>(&stop) != nullptr;
    forecast.stopMessage = plainStopMessage(stop.what());
    forecast.stopPath = stop.path();
    forecast.stopError = stop.error();
  }

  for (const size_t record : changedRecordsOf(dry, board.userFile.path, user::kRecordSize))
    forecast.changedUsers.push_back(wrap16(static_cast<int64_t>(record)));
  forecast.changedMail = changedRecordSet(dry, board.mailFile.path, mail::kRecordSize);
  forecast.changedShortMessages =
      changedRecordSet(dry, board.shortMessageFile.path, shortmsg::kRecordSize);
  forecast.lastRunWritten = renamedOver(env, dry, board.lastRun.path);
  // The warning comes before the day number is written.
  forecast.dateWarning = forecast.lastRunWritten && raisesDateWarning(board);
  readCompletion(env, dry, board, forecast);
  return forecast;
}

}  // namespace harrowix
