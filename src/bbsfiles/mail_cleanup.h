// The follow-up of weeding one user in the mail header and short-message files.
#pragma once

#include <cstdint>
#include <string>

#include "bbsfiles/env.h"

namespace harrowix {

// Sets the deletion mark of every mail header that names the user as either
// party, rewriting each match even when it is marked already.
void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber);

// Empties every short message for the user: the length byte becomes 0 and the
// user number -1; the old characters stay where they are.
void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber);

}  // namespace harrowix
