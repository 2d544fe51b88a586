// The program's version text, shown in the banner and written in log entries.
#pragma once

namespace harrowix {

constexpr char kVersionText[] = "2.00";

}  // namespace harrowix
