// Standard output held back, for a run that should say nothing when all
// goes well: what is written waits and is dropped after a complete run.
// Once let through (an answer is awaited, or something went wrong) it is
// standard output as ever: an operator who answers sees the rest, and the
// terminal is left as the run leaves it.
#pragma once

#include <string>

#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

class HeldOutput : public Output {
 public:
  explicit HeldOutput(Output& target) : target_(target) {}
  void write(std::string_view bytes) override;
  // While it holds, a flush lets nothing through.
  void flush() override;
  bool isTerminal() const override { return target_.isTerminal(); }

  // Writes what is held and flushes it; later text goes straight through.
  void release();
  // Forgets what is held.
  void drop() { held_.clear(); }

 private:
  Output& target_;
  std::string held_;
  bool released_ = false;
};

// Keys that let the held output through before each read, so the operator
// sees the question (and what led to it) that the key answers.
class ReleasingKeys : public KeySource {
 public:
  ReleasingKeys(KeySource& keys, HeldOutput& output) : keys_(keys), output_(output) {}
  std::optional<unsigned char> readKey() override;
  bool isTerminal() const override { return keys_.isTerminal(); }

 private:
  KeySource& keys_;
  HeldOutput& output_;
};

}  // namespace harrowix
