#include "weeding/completion.h"

#include "bbsfiles/system_config.h"
#include "bbsfiles/user_index.h"

namespace harrowix {

std::unique_ptr<File> completeRun(RunContext& ctx, const WeededList& weeded, ActivityLog& log) {
  if (weeded.empty()) {
    ctx.console.setColour(colour::kLightGreen);
    ctx.console.write("\n\rNo users WEEDED!\n\r");
    log.logNoUsersWeeded(ctx.todayText);
    return nullptr;
  }
  rebuildUserIndex(ctx.env, ctx.paths.userIndex, weeded);
  std::unique_ptr<File> config = lowerUserCount(ctx.env, static_cast<int64_t>(weeded.size()));
  ctx.console.setColour(colour::kLightGreen);
  ctx.console.writeFormatted("\n\r%zu user(s) WEEDED!\n\r", weeded.size());
  return config;
}

}  // namespace harrowix
