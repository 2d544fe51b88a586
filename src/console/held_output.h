// Standard output held back, for a run that should say nothing when all
// goes well: what is written waits, is let through when an answer is
// awaited or something went wrong, and is dropped after a complete run.
#pragma once

#include <string>

#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

class HeldOutput : public Output {
 public:
  explicit HeldOutput(Output& target) : target_(target) {}
  void write(std::string_view bytes) override { held_.append(bytes); }
  // Holds on: a flush lets nothing through.
  void flush() override {}
  bool isTerminal() const override { return target_.isTerminal(); }

  // Writes what is held and flushes it; later text is held again.
  void release();
  // Forgets what is held.
  void drop() { held_.clear(); }

 private:
  Output& target_;
  std::string held_;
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
