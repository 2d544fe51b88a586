#include "calendar/date_guard.h"

#include <string>

#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/paths.h"
#include "calendar/int_text.h"

namespace harrowix {

namespace {

constexpr char kOpenFailed[] = "\a\nError Opening .DAT file!\a";
// The file holds one number; more than this is never part of it.
constexpr size_t kReadLimit = 4096;

int16_t readLastRunDay(Env& env, const std::string& path) {
  std::unique_ptr<File> file = env.open(path, OpenMode::kRead);
  if (!file) fatalStop(kOpenFailed);
  std::string text(kReadLimit, '\0');
  int64_t got = file->read(text.data(), text.size());
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  file->close();
  int16_t day = 0;
  if (!readIntegerLiteral16(text, &day)) day = 0;
  return day;
}

}  // namespace

void runDateGuard(RunContext& ctx, ActivityLog& log) {
  const std::string path = resolvePath(ctx.env, ctx.paths.lastRunFile);
  const int16_t lastRunDay = readLastRunDay(ctx.env, path);
  // The sum is formed in full width: a huge guard makes the check lenient.
  if (lastRunDay != 0 && static_cast<int32_t>(lastRunDay) + ctx.options.guardDays < ctx.today) {
    ctx.console.setColour(colour::kLightRed);
    ctx.console.write("\a\nPossible problem with System Date!  (Current = " + ctx.todayText +
                      ")\n\r");
    log.logDateProblem(ctx.todayText);
    if (!ctx.options.override) {
      ctx.console.setColour(colour::kLightGreen);
      ctx.console.write("Continue? [Y/n] ");
      // A signal at the prompt counts as the answer N.
      const char answer = readAnswerKey(ctx.keys, ctx.console);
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
