// The BBS configuration record Vellomar.dat: where the board keeps its files,
// whether its log is plain, and the user count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/file_names.h"
#include "bbsfiles/env.h"

namespace harrowix {

struct BoardPaths {
  std::string userFile;
  std::string shortMessageFile;
  std::string userIndex;
  std::string lastRunFile;
  std::string mailHeaderFile;
  std::string activityLog;
  std::string undoJournal;
};

struct SystemConfig {
  BoardPaths paths;
  bool plainLogSwitch = false;
  int16_t userCount = 0;
};

// Reads the configuration in the current directory and builds the board's
// paths; the log is `logName` in the log directory.
SystemConfig readSystemConfig(Env& env, const std::string& logName);

// Called with the user count before and after, just before it is written.
using CountHook = std::function<void(int16_t before, int16_t after)>;

// Rewrites the configuration with the user count lowered by `weededCount`
// (in 16 bits). The file stays open until the returned handle is closed.
std::unique_ptr<File> lowerUserCount(Env& env, int64_t weededCount,
                                     const CountHook& beforeWrite = {});
// The same, raised by `restoredCount`.
std::unique_ptr<File> raiseUserCount(Env& env, int64_t restoredCount,
                                     const CountHook& beforeWrite = {});

}  // namespace harrowix
