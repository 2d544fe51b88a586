// Documents checked by a real JSON parser: Python's json module, strict (a
// raw control character in a string, bad UTF-8 or a trailing comma fails).
#pragma once

#include <string>

#include "support/process.h"

namespace harrowix::testkit {

// Parses `document` as `d` and prints the Python expression `expression` of
// it, in UTF-8 with a line end. status is 0 only when the document parsed
// and the expression could be taken; err says why not.
ProcessResult queryJson(const std::string& document, const std::string& expression);

}  // namespace harrowix::testkit
