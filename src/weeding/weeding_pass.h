// The pass over the user file that decides, asks, protects and weeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_stop.h"
#include "bbsfiles/record_file.h"
#include "log/activity_log.h"
#include "weeding/run_context.h"

namespace harrowix {

// The user numbers weeded in this run, in the order they were weeded. The
// list has no fixed size: the end of the vector is the end mark.
using WeededList = std::vector<int16_t>;

struct PassResult {
  WeededList weeded;
  // The stop that ended the pass early, for the run to throw once its
  // completion has run: a signal (every user the pass began is complete),
  // the input ended at a question (that candidate untouched), or the user
  // file grown past the records 16-bit user numbers can name (the pass
  // ended at the first record past them).
  std::optional<FatalStop> endedBy;
};

// Opens the user file for reading and writing and takes the lock that keeps
// a second run away; the file stays open for the run. A file of more records
// than 16-bit user numbers can name stops the run before anything changes.
RecordFile openUserFile(Env& env, const std::string& path);

// For what only reads the board: stops as openUserFile does while another
// process holds the lock of a run ("Users.dat is in use by another run!"),
// without taking it: the user file is opened for reading only, a shared
// lock tried and given back at once.
void refuseWhileLocked(Env& env, const std::string& path);

PassResult runWeedingPass(RunContext& ctx, RecordFile& users, ActivityLog& log);

// Reads the record of user `number`; false when the file does not hold it
// whole.
bool readUserRecord(RecordFile& users, int16_t number, std::vector<uint8_t>* record);
// Rewrites the record of user `number`, with the run's stop on a failure.
void saveUserRecord(RecordFile& users, int16_t number, const std::vector<uint8_t>& record);

// A user record as weeding leaves it: the deleted bit set.
std::vector<uint8_t> weededRecord(RecordView record);

}  // namespace harrowix
