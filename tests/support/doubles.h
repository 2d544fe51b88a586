// Test doubles of the program's ways to the outside world: a clock that
// always gives the same date, scripted key presses and a captured output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "calendar/clock.h"
#include "console/keys.h"
#include "console/output.h"

namespace harrowix {

// A clock that always gives the same date.
class FixedClock : public Clock {
 public:
  explicit FixedClock(CalendarDate date) : date_(date) {}
  CalendarDate localDate() override { return date_; }

 private:
  CalendarDate date_;
};

// Keys from a fixed text, then the end of input.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::string keys) : keys_(std::move(keys)) {}
  std::optional<unsigned char> readKey() override {
    if (next_ >= keys_.size()) return std::nullopt;
    return static_cast<unsigned char>(keys_[next_++]);
  }
  size_t consumed() const { return next_; }

 private:
  std::string keys_;
  size_t next_ = 0;
};

// Collects everything written, for tests and in-process runs.
class StringOutput : public Output {
 public:
  explicit StringOutput(bool terminal = false) : terminal_(terminal) {}
  void write(std::string_view bytes) override { text_.append(bytes); }
  void flush() override { ++flushes_; }
  bool isTerminal() const override { return terminal_; }
  const std::string& text() const { return text_; }
  int flushes() const { return flushes_; }

 private:
  bool terminal_;
  std::string text_;
  int flushes_ = 0;
};

}  // namespace harrowix
