// The follow-up of weeding one user in the mail header and short-message files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/record_file.h"
#include "bbsfiles/user_record_map.h"
#include "bbsfiles/user_set.h"

namespace harrowix {

// The user numbers a record belongs to, each once: the cleanup of a weeded
// user changes exactly the records that belong to the user's number.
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

// A record that belongs to a weeded user, as found before it is changed: its
// number and the bytes of it that the change and the journal need.
struct FoundRecord {
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  uint32_t index = 0;      // its number in the file, from 0
  uint8_t status = 0;      // a mail header's status byte
  uint8_t textLength = 0;  // a short message's length byte
  int16_t userNumber = 0;  // a short message's user number
  int16_t owner = 0;       // the user it was found for
  // Where the cleanup that found the record keeps it, so that its store
  // need not look for it (checked against the index before it is used).
  uint32_t slot = kNoSlot;
};

// What a store did: how many of the records given, from the first, it
// stored in the file the path names, and whether it stored them all. It
// stops at the first record the file no longer holds as it was found (no
// longer the user's, or its bytes changed), and stores none when the path
// names another file than the one found in (the BBS renamed a new one over
// it) after the store.
struct StoreResult {
  size_t stored = 0;
  bool complete = true;
  bool replaced = false;  // the path names another file: the stores went to none
};

// Cleans up after weeded users for a whole run, in two steps per file: find
// lists the user's records with the bytes the change needs; store changes
// them, writing only the bytes that change (see ChangedBytesWriter), in file
// order, each decided from its bytes read just before its write. The first
// find on a file opens it and walks all of it, keeping for every record of a
// kept user (every user, unless told the candidates) its number and those
// bytes; the file stays open for the run. Each later find asks which file
// the path names, and its size (no time, see Env::identity): a path that no
// longer exists stops the run as a failed open would; a path that names
// another file, or a size other than the walk's, is opened and walked whole
// again, as is a file whose store found a record changed; otherwise a kept
// user's records are answered from what the walk kept and the stores since
// changed, reading nothing, and any other user's are found by walking the
// file again. What is answered from the walk is only a guess the store
// checks: a same-size change with its time kept is told by the store.
class MailCleanup {
 public:
  MailCleanup(Env& env, std::string mailHeaderPath, std::string shortMessagePath)
      : env_(env), mail_(std::move(mailHeaderPath)), short_(std::move(shortMessagePath)) {}

  // Keeps the records of these users only, from the next whole walk of each
  // file on: to be told before the first find, so memory does not grow with
  // the files but with the records of the users the run may weed.
  void keepOnly(const UserSet& candidates) { kept_ = std::make_unique<UserSet>(candidates); }

  // While a look that writes nothing finds users one after the other, a
  // find after a file's first walk answers from what the walk kept without
  // asking for the file's status; the first find after the look asks again.
  void lookWithoutStores(bool looking) { looking_ = looking; }

  // The mail headers that name the user.
  std::vector<FoundRecord> findUserMail(int16_t userNumber);
  // Sets the deletion mark of each header found.
  StoreResult storeUserMail(const std::vector<FoundRecord>& found);
  // The short messages for the user.
  std::vector<FoundRecord> findUserShortMessages(int16_t userNumber);
  // Empties each message found: the length byte becomes 0 and the user
  // number -1; the old characters stay where they are.
  StoreResult storeUserShortMessages(const std::vector<FoundRecord>& found);

  // Both steps: marks every mail header that names the user, and empties
  // every short message for the user.
  void markUserMail(int16_t userNumber);
  void clearUserShortMessages(int16_t userNumber);

 private:
  // What the program knows of a file between calls.
  struct Tracked {
    explicit Tracked(std::string builtPath) : path(std::move(builtPath)) {}
    std::string path;                  // as built
    std::string resolvedPath;          // looked up at the first call
    std::unique_ptr<RecordFile> file;  // held open from the first find on
    bool known = false;                // `opened` and `map` describe the file
    FileStatus opened;                 // the file as the walk found it
    UserRecordMap map;
  };

  bool keeps(int16_t userNumber) const { return !kept_ || kept_->contains(userNumber); }
  std::vector<FoundRecord> find(Tracked& tracked, const CleanupKind& kind, int16_t userNumber);
  std::vector<FoundRecord> walkAndKeep(Tracked& tracked, const CleanupKind& kind,
                                       int16_t userNumber);
  StoreResult store(Tracked& tracked, const CleanupKind& kind,
                    const std::vector<FoundRecord>& found);
  // Whether the path still names the file the walk opened.
  bool stillNamed(Tracked& tracked, const CleanupKind& kind, FileStatus* now);

  Env& env_;
  std::unique_ptr<UserSet> kept_;  // null: every user's records are kept
  bool looking_ = false;
  Tracked mail_, short_;
};

// The mail headers a later user of a run finds, as the stores of the run's
// earlier users leave them: a look ahead finds every user before any store,
// and a header two weeded users share is marked by the first one's store
// before the second's find. (A short message belongs to one user only.)
class StoreForecast {
 public:
  // Gives `found`, one user's mail headers, the marks the stores of the
  // users given before set, then notes that this user's store marks them.
  void mailAsStored(std::vector<FoundRecord>& found);

 private:
  std::vector<bool> marked_;  // by header number
};

// One of the two files opened to read and rewrite single records, for the
// undo, with the same stops as the cleanup.
class CleanupFile {
 public:
  static CleanupFile mailHeaders(Env& env, const std::string& path);
  static CleanupFile shortMessages(Env& env, const std::string& path);
  // Reads record `index`; false when the file does not hold it whole. A
  // failed read stops with "Error reading <name>!".
  bool read(uint32_t index, std::vector<uint8_t>* record);
  // Rewrites record `index` whole.
  void write(uint32_t index, const std::vector<uint8_t>& record);
  // The users `record` belongs to, and whether it is as weeding leaves it
  // (a header marked; a message emptied).
  RecordUsers usersOf(const std::vector<uint8_t>& record) const;
  bool isWeeded(const std::vector<uint8_t>& record) const;
  // Changes record `index`, `record` as the file holds it, as weeding does:
  // only the bytes that change are written.
  void writeWeeded(uint32_t index, const std::vector<uint8_t>& record);
  void close() { file_->close(); }

 private:
  CleanupFile(std::unique_ptr<RecordFile> file, const CleanupKind& kind)
      : file_(std::move(file)), kind_(&kind) {}
  std::unique_ptr<RecordFile> file_;
  const CleanupKind* kind_;
};

// The same for a single user, remembering nothing.
void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber);
void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber);

}  // namespace harrowix
