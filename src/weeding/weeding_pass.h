// The pass over the user file that decides, asks, protects and weeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/record_file.h"
#include "log/activity_log.h"
#include "weeding/run_context.h"

namespace harrowix {

// The user numbers weeded in this run, in the order they were weeded. The
// list has no fixed size: the end of the vector is the end mark.
using WeededList = std::vector<int16_t>;

struct PassResult {
  WeededList weeded;
  // A signal ended the pass early; every user it began is complete.
  bool interrupted = false;
  // The input ended (or failed) at a question: the pass ended there, that
  // candidate untouched.
  bool noAnswer = false;
  // The user file grew past the records 16-bit user numbers can name while
  // the run went on: the pass ended at the first record past them.
  bool tooManyRecords = false;
};

// Opens the user file for reading and writing and takes the lock that keeps
// a second run away; the file stays open for the run. A file of more records
// than 16-bit user numbers can name stops the run before anything changes.
RecordFile openUserFile(Env& env, const std::string& path);

PassResult runWeedingPass(RunContext& ctx, RecordFile& users, ActivityLog& log);

// Reads the record of user `number`; false when the file does not hold it
// whole.
bool readUserRecord(RecordFile& users, int16_t number, std::vector<uint8_t>* record);
// Rewrites the record of user `number`, with the run's stop on a failure.
void saveUserRecord(RecordFile& users, int16_t number, const std::vector<uint8_t>& record);

// The stop of a user file of more than 32768 records.
[[noreturn]] void stopForTooManyUsers(const std::string& path);

}  // namespace harrowix
