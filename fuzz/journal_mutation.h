// Changes to an undo journal's bytes, as the journal fuzz target makes them:
// mostly ones that keep every frame's checksum right, so the readers and the
// rules beyond the frame check are reached; some that break the framing.
#pragma once

#include "fuzz_support.h"
#include "journal_case.h"

namespace harrowix::fuzzing {

enum MutationKind : uint8_t {
  kSetPayloadByte,   // frame a, payload byte b set to c; checksum made again
  kSetPayloadLimit,  // frame a, the field at payload byte b set to a limit c names
  kCutFile,          // the file ends after c bytes
  kDuplicateFrame,   // a copy of frame a put before frame b
  kMoveFrame,        // frame a moved before frame b
  kDropFrame,        // frame a taken out
  kSetLength,        // frame a's length set to a limit b names, its payload cut or
                     // grown to it with the checksum made again when c is odd
  kBreakChecksum,    // frame a's checksum byte b flipped by c
  kOverwrite,        // `bytes` written over the file at c
  kInsertRecord,     // a frame of type a holding `bytes` (after a serial or user
                     // number taken from the journal, as c says) put before frame b
  kSetVersion,       // the file header's version set to a
  kMutationKinds,
};

// Applies `m` (its kind taken modulo kMutationKinds) to the journal's bytes.
void mutateJournal(Bytes& journal, const CaseMutation& m);

}  // namespace harrowix::fuzzing
