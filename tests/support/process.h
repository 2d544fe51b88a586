// Runs the built program as a process, with stdin from the test.
#pragma once

#include <string>
#include <vector>

namespace harrowix::testkit {

struct ProcessResult {
  std::string out;  // everything written to standard output
  int status = -1;  // exit status, or -1 when killed by a signal
};

// Runs `binary` with `args` in `directory`, feeding `input` on standard input
// and then its end. Standard error goes to `errors` when it is given, and
// with standard output into `out` otherwise.
ProcessResult runProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input = "",
                         std::string* errors = nullptr);

// Runs the built harrowix.
ProcessResult runHarrowixProcess(const std::vector<std::string>& args, const std::string& directory,
                                 const std::string& input = "");

}  // namespace harrowix::testkit
