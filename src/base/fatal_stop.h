// The one way a checked failure ends a run: the message is thrown up to the
// program's entry, which writes it, lets every open file close on the way
// out, and ends with exit status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace harrowix {

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(const std::string& message) : std::runtime_error(message) {}
};

// A stop whose text has already been shown (the usage text, an abort at the
// date prompt): exit status 1, nothing more written.
class QuietStop : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

[[noreturn]] void fatalStop(const std::string& message);

}  // namespace harrowix
