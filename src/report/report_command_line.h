// The command line of harrowix-report: [<days>] [--csv] [--help].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harrowix {

struct ReportOptions {
  std::optional<int16_t> weedThreshold;  // <days>, read as harrowix reads it
  bool csv = false;
  bool help = false;
};

// Reads the arguments (without the program name). Returns nullopt and sets
// *error for an argument that cannot be used.
std::optional<ReportOptions> parseReportCommandLine(const std::vector<std::string>& args,
                                                    std::string* error);

extern const char kReportUsage[];

}  // namespace harrowix
