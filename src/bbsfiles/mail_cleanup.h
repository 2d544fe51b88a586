// The follow-up of weeding one user in the mail header and short-message files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsfiles/env.h"
#include "bbsfiles/user_record_map.h"

namespace harrowix {

// The user numbers a record belongs to, each once: the cleanup of a weeded
// user rewrites exactly the records that belong to the user's number.
struct RecordUsers {
  int16_t numbers[2] = {0, 0};
  size_t count = 0;
  const int16_t* begin() const { return numbers; }
  const int16_t* end() const { return numbers + count; }
  bool contains(int16_t userNumber) const { return std::find(begin(), end(), userNumber) != end(); }
};

// A mail header belongs to both its parties (to one, when they are the same).
RecordUsers mailHeaderUsers(const uint8_t* record);
// A short message belongs to the user it is for.
RecordUsers shortMessageUsers(const uint8_t* record);

// What sets one of the two files apart: its records, messages and change.
struct CleanupKind;

// Cleans up after weeded users for a whole run. Each call opens its file,
// rewrites every matching record whole (even one already marked) and closes
// the file again. The first call on a file walks all of it and notes where
// each user's records lie; later calls read and rewrite only those records,
// as long as the file's size and modification time are what the program
// left; otherwise the file is walked again.
class MailCleanup {
 public:
  MailCleanup(Env& env, std::string mailHeaderPath, std::string shortMessagePath)
      : env_(env), mail_(std::move(mailHeaderPath)), short_(std::move(shortMessagePath)) {}

  // Sets the deletion mark of every mail header that names the user.
  void markUserMail(int16_t userNumber);
  // Empties every short message for the user: the length byte becomes 0 and
  // the user number -1; the old characters stay where they are.
  void clearUserShortMessages(int16_t userNumber);

 private:
  // What the program knows of a file between calls.
  struct Tracked {
    explicit Tracked(std::string builtPath) : path(std::move(builtPath)) {}
    std::string path;          // as built
    std::string resolvedPath;  // looked up at the first call
    bool known = false;        // `left` and `map` describe the file
    FileStatus left;           // the file as the last call left it
    UserRecordMap map;
  };

  void cleanUser(Tracked& tracked, const CleanupKind& kind, int16_t userNumber);

  Env& env_;
  Tracked mail_, short_;
};

// The same for a single user, remembering nothing.
void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber);
void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber);

}  // namespace harrowix
