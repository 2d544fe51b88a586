// The activity log: a DOS text file opened for appending, one entry per
// weeded user, per run that weeded nobody and per suspected wrong date. The
// BBS's own log takes colour codes (byte 3, then a palette selector); a plain
// log gets the same entries without them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bbsfiles/env.h"

namespace harrowix {

class ActivityLog {
 public:
  // Opens `path` for appending, creating it when missing.
  static ActivityLog open(Env& env, const std::string& path, bool plain);

  void logWeededUser(const std::string& name, int16_t userNumber, const std::string& dateText,
                     int16_t inactivityDays);
  void logNoUsersWeeded(const std::string& dateText);
  void logDateProblem(const std::string& dateText);
  void close();

 private:
  ActivityLog(std::unique_ptr<File> file, bool plain) : file_(std::move(file)), plain_(plain) {}
  // Each entry goes to the file as soon as it is complete; a failed write is
  // not a reason to stop the run.
  void append(const std::string& entry);

  std::unique_ptr<File> file_;
  bool plain_;
};

}  // namespace harrowix
