// The activity log: a DOS text file opened for appending, one entry per
// weeded user, per run that weeded nobody and per suspected wrong date, and
// per user an undo puts back and per undo. The
// BBS's own log takes colour codes (byte 3, then a palette selector); a plain
// log gets the same entries without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bbsfiles/env.h"
#include "console/diagnostics.h"

namespace harrowix {

class ActivityLog {
 public:
  // Opens `path` for appending, creating it when missing. A failed write is
  // reported to `diagnostics` (when given) the first time it happens.
  static ActivityLog open(Env& env, const std::string& path, bool plain,
                          Diagnostics* diagnostics = nullptr);
  // The same, for an undo that goes on without its log: when the file cannot
  // be created because its directory is missing, the log returned writes
  // nothing and missing() says so; any other failure stops as open() does.
  static ActivityLog openUnlessMissing(Env& env, const std::string& path, bool plain,
                                       Diagnostics* diagnostics = nullptr);
  bool missing() const { return !file_; }

  void logWeededUser(const std::string& name, int16_t userNumber, const std::string& dateText,
                     int16_t inactivityDays);
  // The bytes logWeededUser adds to a log of that format.
  static std::string weededUserBytes(bool plain, const std::string& name, int16_t userNumber,
                                     const std::string& dateText, int16_t inactivityDays);
  void logNoUsersWeeded(const std::string& dateText);
  void logDateProblem(const std::string& dateText);
  // An undo put a user back: a weeded user is RESTORED, a user the run
  // protected is UNPROTECTED; `runDateText` is the date of the run undone.
  void logRestoredUser(const std::string& name, int16_t userNumber, bool wasWeeded,
                       const std::string& dateText, const std::string& runDateText);
  // A run cut short while weeding a user who called in since: the next run
  // put back what it had changed of the user.
  void logWeedingTakenBack(const std::string& name, int16_t userNumber, const std::string& dateText,
                           const std::string& runDateText);
  // The line that ends an undo.
  void logRunUndone(const std::string& dateText, const std::string& runDateText,
                    size_t usersRestored, size_t usersLeft);
  void close();
  // Whether a write or the close failed: entries were lost.
  bool writeFailed() const { return writeFailed_; }

 private:
  ActivityLog(std::unique_ptr<File> file, bool plain, Diagnostics* diagnostics)
      : file_(std::move(file)), plain_(plain), diagnostics_(diagnostics) {}
  // Each entry goes to the file as soon as it is complete. A failed write is
  // not a reason to stop the run (stopping half way would leave the board
  // worse), but it is reported once and the run ends with exit status 1.
  void append(const std::string& entry);
  void noteFailure();

  std::unique_ptr<File> file_;
  bool plain_;
  Diagnostics* diagnostics_;
  bool writeFailed_ = false;
};

}  // namespace harrowix
