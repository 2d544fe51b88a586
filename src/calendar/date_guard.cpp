/*
 * Compares today with the day stored by the last run and, when the gap is too wide, warns, logs
 * and, unless overridden, asks. The stored day is read and its file closed first; the file is
 * opened for truncation only after the check, so an aborted run never reaches that step.
 */
#include "calendar/date_guard.h"

#include <string>

#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/paths.h"
#include "calendar/int_text.h"

namespace harrowix {

namespace {

constexpr char kOpenFailed[] = "\a\nError Opening .DAT file!\a";
constexpr size_t kReadBlock = 4096;

}  // namespace

bool readLastRunDay(File& file, int16_t* day) {
  // The whole file: white space before the number may be any length.
  std::string text;
  char block[kReadBlock];
  int64_t got;
  while ((got = file.read(block, sizeof block)) > 0)
    text.append(block, static_cast<size_t>(got));
  *day = 0;
  if (readIntegerLiteral16(text, day)) return true;
  *day = 0;
  return false;
}

bool dateLooksWrong(int16_t lastRunDay, int16_t guardDays, DayNumber today) {
  // A stored 0 counts as unknown and never warns. With last run 100 and guard 30, day 130 passes
  // and day 131 warns.
  return lastRunDay != 0 && static_cast<int32_t>(lastRunDay) + guardDays < today;
}

void runDateGuard(RunContext& ctx, ActivityLog& log) {
  const std::string path = resolvePath(ctx.env, ctx.paths.lastRunFile);
  int16_t lastRunDay = 0;
  {
    std::unique_ptr<File> file = ctx.env.open(path, OpenMode::kRead);
    if (!file) fatalStop(kOpenFailed);
    // The result can be ignored: text without a number leaves 0, which raises no warning.
    readLastRunDay(*file, &lastRunDay);
    file->close();
  }
  if (dateLooksWrong(lastRunDay, ctx.options.guardDays, ctx.today)) {
    ctx.console.setColour(colour::kLightRed);
    ctx.console.writeFormatted("\a\nPossible problem with System Date!  (Current = %s)\n\r",
                               ctx.todayText.c_str());
    log.logDateProblem(ctx.todayText);
    if (!ctx.options.override) {
      ctx.console.setColour(colour::kLightGreen);
      ctx.console.write("Continue? [Y/n] ");
      // A signal at the prompt counts as the answer N.
      const char answer = readAnswerKey(ctx.keys, ctx.console);
      // Only these two answers abort; any other goes on to store today's number.
      if (answer == 'N' || answer == kInterruptedAnswer) {
        ctx.console.setColour(colour::kBlinkingLightRed);
        ctx.console.write("\n\rAborted!\n\r");
        throw QuietStop();
      }
      ctx.console.writeStdout("\n\n");
    }
  }
  std::unique_ptr<File> file = ctx.env.open(path, OpenMode::kWriteTruncate);
  if (!file) fatalStop(kOpenFailed);
  const std::string day = std::to_string(ctx.today);
  (void)file->write(day.data(), day.size());
  file->close();
}

}  // namespace harrowix
