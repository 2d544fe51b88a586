// The process's standard output, which carries both the coloured console text
// and the plain standard-output texts, in the order they are written.
#pragma once

#include <string>
#include <string_view>

namespace harrowix {

class Output {
 public:
  virtual ~Output() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // Whether the output is a terminal, which decides colours and bells.
  virtual bool isTerminal() const = 0;
};

// Buffered writes to a file descriptor. A failed write (a closed pipe, say)
// is dropped: the run never stops because its report cannot be shown.
class FdOutput : public Output {
 public:
  explicit FdOutput(int fd);
  ~FdOutput() override;
  void write(std::string_view bytes) override;
  void flush() override;
  bool isTerminal() const override { return terminal_; }

 private:
  int fd_;
  bool terminal_;
  std::string pending_;
};

// Drops everything written: the console of a run nobody watches, such as the
// report's dry run.
class NullOutput : public Output {
 public:
  void write(std::string_view) override {}
  void flush() override {}
  bool isTerminal() const override { return false; }
};

}  // namespace harrowix
