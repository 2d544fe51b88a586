// What a run writes to the undo journal, each record on the disk before the
// change it covers: the run header before the date guard rewrites
// Harrowix.DAT, the users the look ahead found (journalled together), a user
// record before anything of that user changes unless the look ahead
// journalled that very change, the index drops before the new index is
// renamed over the old one, the user count before it is written; and, covering
// no change, that a user is done, that the count was written, and the run's
// end, which reach the disk only after the files they complete (the journal
// flushes the context's WrittenFiles first). Without a journal in the
// context nothing is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/record_view.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/run_context.h"

namespace harrowix {

void journalRunStart(RunContext& ctx, const std::vector<uint8_t>& lastRunContents,
                     bool lastRunTooLong);

// What the run changes of a user it weeds or protects: the record as it is
// and as the run will leave it, and the mail headers and short messages
// about to change.
UserChange userChangeOf(int16_t user, RecordView before, RecordView after,
                        const std::vector<FoundRecord>& mail = {},
                        const std::vector<FoundRecord>& messages = {});
// Adds the mail headers and short messages about to change to `change`.
void addFoundRecords(UserChange& change, const std::vector<FoundRecord>& mail,
                     const std::vector<FoundRecord>& messages);

// The changes the look ahead found, written together and flushed once.
void journalAhead(RunContext& ctx, const std::vector<UserChange>& changes);
// A change the pass is about to make: written and flushed, unless the look
// ahead journalled this very change.
void journalUser(RunContext& ctx, const UserChange& change);
void journalUserDone(RunContext& ctx, int16_t user);

void journalIndexDrops(RunContext& ctx, const IndexDrops& drops);
void journalUserCount(RunContext& ctx, int16_t before, int16_t after);
void journalCountWritten(RunContext& ctx);
void journalRunEnded(RunContext& ctx);

// The digest of a user record, as the journal keeps it.
uint64_t userRecordDigest(RecordView record);

// The run's command line as the sysop typed it, such as "harrowix 180 /V /Y".
std::string runCommandText(const RunHeader& header);

}  // namespace harrowix
