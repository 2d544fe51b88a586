// The program's version text, shown in the banner and written in log entries,
// and the licence that --version names on the line after it.
#pragma once

namespace harrowix {

constexpr char kVersionText[] = "2.00";
constexpr char kLicenceText[] = "MIT License, copyright 2026 the Harrowix developers";

}  // namespace harrowix
