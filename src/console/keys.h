// The single-key answers of the operator.
#pragma once

#include <string>

#include "console/console.h"

namespace harrowix {

constexpr int kEndOfInput = -1;
constexpr int kKeyInterrupted = -2;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // One byte of input; kEndOfInput at the end of input or on a read
  // failure; kKeyInterrupted when a signal asked the run to end.
  virtual int readKey() = 0;
};

// Keys from a file descriptor. On a terminal each read switches to
// non-canonical mode without echo for one key (signals still work, keys typed
// ahead are kept) and puts the terminal back as it was; any other input is
// read byte by byte. The wait also watches the interrupt pipe, so a signal
// that lands just before the read cannot leave the program blocked.
class FdKeySource : public KeySource {
 public:
  explicit FdKeySource(int fd);
  int readKey() override;

 private:
  int fd_;
  bool terminal_;
};

// What readAnswerKey returns when a signal ended the wait.
constexpr char kInterruptedAnswer = '\0';
// What readAnswerOrEnd returns when the input ended (or failed) first.
constexpr char kEndOfInputAnswer = '\x04';

// Waits for Y, N or line feed (letters folded to upper case; every other key
// is ignored), echoes the accepted character on standard output and returns
// it. The end of input is a fatal stop; a signal returns kInterruptedAnswer
// with nothing echoed.
char readAnswerKey(KeySource& keys, Console& console);

// The same, but the end of input returns kEndOfInputAnswer with nothing echoed, for
// a caller that ends its work first and then stops with stopForNoAnswer.
char readAnswerOrEnd(KeySource& keys, Console& console);

// The stop of input that ended while an answer was awaited: "No answer: end
// of input!".
[[noreturn]] void stopForNoAnswer();

}  // namespace harrowix
