// File names of a board on a case-sensitive file system. The BBS matches its
// names without regard to case and writes directories with backslashes and
// drive letters; these functions find the files a board really has.
#pragma once

#include <string>

#include "bbsfiles/env.h"

namespace harrowix {

// Finds the file a path names: every component that does not exist as written
// is looked up without regard to case in its parent directory (an exact match
// always wins). Components with no match are kept as written, so a file to be
// created gets the name as built, and a missing file fails to open under it.
// How a name is found to exist: by what it leads to, or by the name itself
// (a link that leads nowhere exists as written).
enum class NameLinks { kFollow, kNoFollow };
std::string resolvePath(Env& env, const std::string& path, NameLinks links = NameLinks::kFollow);

// Whether `path` names an existing directory.
bool isDirectory(Env& env, const std::string& path);

// Turns a directory text from the configuration into a path prefix: a
// backslash is a separator, and a text that starts with a drive letter and a
// colon has the drive dropped and is looked for relative to the current
// directory, whole and then without its leading components, the first that
// exists as a directory being used ("C:\" alone is the current directory).
// When no form exists the text is used as built. Nothing else is changed, so
// a text without a trailing separator still has the file name glued on.
std::string directoryPrefix(Env& env, const std::string& directoryText);

// The directory that holds the file at `path`: "." for a bare name, "/" for
// a file at the root.
std::string parentDirectory(const std::string& path);

}  // namespace harrowix
