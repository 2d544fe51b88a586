// User names as shown on the operator's terminal. Names come from the callers
// and are stored in code page 437; on a terminal they are shown as UTF-8 with
// every control byte replaced, so no name can send an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace harrowix {

// Bytes 32 to 126 as they are, 128 to 255 as their code page 437 characters
// in UTF-8, every other byte as "?".
std::string terminalSafeName(std::string_view name);

// Every byte as its code page 437 meaning in UTF-8, for output that escapes
// control characters itself (JSON): bytes 0 to 127 as they are, 128 to 255
// as above. Nothing is replaced, so the stored bytes can be told apart.
std::string decodedName(std::string_view name);

}  // namespace harrowix
