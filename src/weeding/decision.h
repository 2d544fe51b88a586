// The one weeding decision: what the pass does with a user, given what the
// user's record says, the run's options and the operator's answer. The run
// and the report both decide through it.
#pragma once

#include "weeding/run_context.h"
#include "weeding/user_facts.h"

namespace harrowix {

enum class Outcome {
  kNotCandidate,   // inactive for no more days than the threshold: "OK!" in verbose mode
  kAsk,            // ask mode, a candidate neither protected nor deleted: ask first
  kWeed,           // weeded: "WAXED!"
  kProtected,      // a protected candidate, never weeded: "Protected!"
  kAlreadyWeeded,  // a deleted candidate: "Already Weeded!" in verbose mode
  kSpared,         // answered N at the weed question: "SAVED!"
};

// What the operator said at the weed question of this candidate.
enum class WeedAnswer { kNotAsked, kYes, kNo };

// Decides a user. Before any question the answer is kNotAsked; a candidate
// to be asked then gets kAsk and is decided again with the answer (and with
// the protection the answer may have set).
Outcome decideUser(const UserFacts& user, const RunOptions& options,
                   WeedAnswer answer = WeedAnswer::kNotAsked);

}  // namespace harrowix
