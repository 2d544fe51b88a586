// The rule a symbolic link on the path of a file to be written or made must
// meet to be followed: its owner is root or the owner of what it leads to.
// A link one account made to another account's file is never followed, so
// whoever holds the board's files cannot make a program write elsewhere; a
// link the sysop made to a file of the same owner keeps working.
#pragma once

#include <optional>
#include <string>

#include "base/fatal_stop.h"
#include "bbsfiles/env.h"
#include "bbsfiles/system_config.h"

namespace harrowix {

// A link on a path that is not followed: the link (the path up to it) and
// why (kLinkOfOtherOwner, kLinkToNothing).
struct RefusedLink {
  std::string link;
  StopOp why = StopOp::kNone;
};

// The first link on `path`, directory links included, that breaks the rule,
// or one that leads to no file (a file is never made through a link); each
// link is judged by the file its links lead to at the end. A path that
// stops existing part of the way has no link after that. Nothing is changed.
std::optional<RefusedLink> refusedLink(Env& env, const std::string& path);

// Stops as `which` (the file's open message) with the refused link's line
// when `path` has one.
void refuseUnsafeLinks(Env& env, StopFile which, const std::string& path);

// refuseUnsafeLinks for Vellomar.dat, before it is read.
void refuseUnsafeConfigLinks(Env& env);

// refuseUnsafeLinks for every other file of the board a run or an undo
// writes or makes: users.dat, email.hdr, shortmsg.dat, users.idx,
// Harrowix.DAT, the log and the journal.
void refuseUnsafeBoardLinks(Env& env, const BoardPaths& paths);

}  // namespace harrowix
