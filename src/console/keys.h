// The single-key answers of the operator.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "console/diagnostics.h"

namespace harrowix {

// What the operator answered at a prompt: Y, N or Enter (a line feed), or
// no answer because a signal asked the program to end or the input ended (or
// failed) first.
enum class Answer { kYes, kNo, kEnter, kInterrupted, kEndOfInput };

class KeySource {
 public:
  virtual ~KeySource() = default;
  // One byte of input; none at the end of the input, on a read failure, or
  // when a signal asked the program to end (interruptRequested() tells).
  virtual std::optional<unsigned char> readKey() = 0;
  // Whether the keys come from a terminal.
  virtual bool isTerminal() const { return false; }
};

// Keys from a file descriptor. On a terminal each read switches to
// non-canonical mode without echo for one key (signals still work, keys typed
// ahead are kept) and puts the terminal back as it was; any other input is
// read byte by byte. The wait also watches the interrupt pipe, so a signal
// that lands just before the read cannot leave the program blocked.
class FdKeySource : public KeySource {
 public:
  explicit FdKeySource(int fd);
  std::optional<unsigned char> readKey() override;
  bool isTerminal() const override { return terminal_; }

 private:
  int fd_;
  bool terminal_;
};

// A question as standard error also shows it: when the keys come from a
// terminal and standard output goes elsewhere (a file), the question and
// the answer are one plain line there, so the operator does not answer
// blind. Nothing without `errors`.
struct QuestionEcho {
  Diagnostics* errors = nullptr;
  std::string question;  // without colours or line ends
};

// Waits for Y, N or line feed (letters folded to upper case; every other key
// is ignored), echoes the accepted character on standard output and returns
// the answer. A signal or the end of the input gives kInterrupted or
// kEndOfInput with nothing echoed.
Answer readAnswer(KeySource& keys, Console& console, const QuestionEcho& echo = {});

// The same, with the end of the input a stop: "No answer: end of input!".
Answer readAnswerOrStop(KeySource& keys, Console& console, const QuestionEcho& echo = {});

}  // namespace harrowix
