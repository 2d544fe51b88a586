#include "weeding/completion.h"

#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"
#include "weeding/run_journal.h"

namespace harrowix {

std::unique_ptr<File> completeRun(RunContext& ctx, const WeededList& weeded, ActivityLog& log) {
  if (weeded.empty()) {
    ctx.console.setColour(colour::kLightGreen);
    ctx.console.write("\n\rNo users WEEDED!\n\r");
    log.logNoUsersWeeded(ctx.todayText);
    return nullptr;
  }
  // The journal records what the index and the count lose before they lose it.
  IndexDropHook beforeRename;
  CountHook beforeCount;
  if (ctx.journal) {
    beforeRename = [&ctx](const IndexDrops& drops) { journalIndexDrops(ctx, drops); };
    beforeCount = [&ctx](int16_t before, int16_t after) { journalUserCount(ctx, before, after); };
  }
  rebuildUserIndex(ctx.env, ctx.paths.userIndex, weeded, beforeRename, &ctx.diagnostics);
  std::unique_ptr<File> config =
      lowerUserCount(ctx.env, static_cast<int64_t>(weeded.size()), beforeCount);
  // So the undo knows the count was lowered, whatever it holds then.
  journalCountWritten(ctx);
  ctx.console.setColour(colour::kLightGreen);
  ctx.console.writeFormatted("\n\r%zu user(s) WEEDED!\n\r", weeded.size());
  return config;
}

}  // namespace harrowix
