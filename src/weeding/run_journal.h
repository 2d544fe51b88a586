// What a run writes to the undo journal, each record on the disk before the
// change it covers: the run header before the date guard rewrites
// Harrowix.DAT, the users the look ahead found (journalled together), a user
// record before anything of that user changes unless the look ahead
// journalled that very change, that the user is begun, the index drops before the new index is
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
// Right before the first change of a user: `change` (when given) unless the
// look ahead journalled this very change, then record 12, which says the
// run begins the user. Flushed when the change was written, and at the
// run's first user, so the journal on the disk shows where the pass began
// whatever a power failure keeps of the board. After the user's last change
// record 10, not flushed: it waits for the next record that covers a change.
void journalUserStart(RunContext& ctx, const UserChange* change, int16_t user);
void journalUserDone(RunContext& ctx, int16_t user);
// A user's change journalled again, flushed, before a store it covers that
// the record before did not: records found again, the user record read
// again just before its write. Its last record is what an undo goes by.
void journalUserAgain(RunContext& ctx, const UserChange& change);
// A user whose weeding was taken back: a change of nothing, its digests
// those of `record` as the file holds it, then the user done (not flushed).
void journalTakenBack(RunContext& ctx, int16_t user, RecordView record);

void journalIndexDrops(RunContext& ctx, const IndexDrops& drops);
void journalUserCount(RunContext& ctx, int16_t before, int16_t after);
void journalCountWritten(RunContext& ctx);
void journalRunEnded(RunContext& ctx);

// The digest of a user record, as the journal keeps it.
uint64_t userRecordDigest(RecordView record);

// The run's command line as the sysop typed it, such as "harrowix 180 /V /Y".
std::string runCommandText(const RunHeader& header);

}  // namespace harrowix
