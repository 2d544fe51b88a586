// The built program as a child process that a test talks to while it runs:
// standard input and output on pipes or on a pseudo-terminal, keys and
// signals sent at a chosen moment, and every wait bounded by a deadline.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace harrowix::testkit {

// How long a test waits for a state of the child (a prompt, a terminal mode,
// the end of the run) before it gives up.
constexpr int kStateWaitMillis = 20000;

enum class Channel {
  // Standard input and output are pipes; standard error is a pipe of its own.
  kPipes,
  // Standard input, output and error are the slave side of a new
  // pseudo-terminal, which is the child's controlling terminal.
  kTerminal,
};

struct SpawnOptions {
  Channel channel = Channel::kPipes;
  // kTerminal: the terminal's mode before the child starts.
  const termios* terminalMode = nullptr;
  // kPipes: the reading end of standard output is closed before the child
  // starts, so every write the child makes there fails.
  bool outputReaderGone = false;
  // kTerminal: standard output goes to this file (created or emptied)
  // instead of the terminal; output() then holds standard error alone.
  std::string outputFile;
  // Variables set for the child, "NAME=value". The child never inherits
  // NO_COLOR from the test's own environment.
  std::vector<std::string> environment;
};

class Spawned {
 public:
  Spawned(const std::string& binary, const std::vector<std::string>& args,
          const std::string& directory, const SpawnOptions& options);
  // Kills and reaps a child that is still running.
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  // Writes keys to the child's standard input.
  void send(const std::string& keys);
  // Ends the child's standard input (pipes only).
  void closeInput();
  // Reads output until it holds `text` at least `count` times; false when the
  // deadline passes first.
  bool waitForOutput(const std::string& text, int count = 1);
  // Reads output until `ready()` holds; false when the deadline passes first.
  bool waitUntil(const std::function<bool()>& ready);
  void signal(int sig);
  // Waits for `ready()` or the end of the child without reading any output,
  // so a pipe the child writes to stays full; false when the deadline passes.
  bool waitUntilUnread(const std::function<bool()>& ready);
  // Whether the child has ended (reaped; its status then comes from wait()).
  bool ended();
  // Waits for the end of the child and reads the rest of its output. Returns
  // the exit status, -1 when a signal ended it, -2 when it did not end in time
  // (it is killed then).
  int wait();

  pid_t pid() const { return pid_; }
  // The child's peak resident set in KiB (ru_maxrss, as wait4 reports it for
  // the child alone) once it has been reaped; 0 before. It counts the test's
  // own pages the child had before its exec.
  long peakResidentKb() const { return peakKb_; }
  const std::string& output() const { return out_; }
  // What the child wrote to standard error (pipes only).
  const std::string& errors() const { return err_; }
  // The slave side of the pseudo-terminal, for tcgetattr; -1 on pipes.
  int terminal() const { return slave_; }

 private:
  // waitpid that keeps the child's peak resident set when it reaps it.
  pid_t reap(int* ws, int options);
  // Reads what is there within `millis`.
  void pump(int millis);
  void drainTerminal();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -2;
  long peakKb_ = 0;
  int inFd_ = -1;   // the child's standard input (the master on a terminal)
  int outFd_ = -1;  // its standard output (the master on a terminal)
  int errFd_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string out_;
  std::string err_;
};

// The built harrowix.
std::unique_ptr<Spawned> spawnHarrowix(const std::vector<std::string>& args,
                                       const std::string& directory,
                                       const SpawnOptions& options = {});

// The built harrowix-undo.
std::unique_ptr<Spawned> spawnUndo(const std::vector<std::string>& args,
                                   const std::string& directory, const SpawnOptions& options = {});

// A new pseudo-terminal's own mode with output processing off, so the
// child's "\n" arrives as it was written.
termios plainTerminalMode();

// How a child ended: its exit status and everything it wrote.
struct Ended {
  int status;
  std::string out, err;
};

// Closes the child's input and waits for its end; a child that does not end
// within the deadline is killed and shows as status -2.
Ended runToEnd(std::unique_ptr<Spawned> child);

// Whether the terminal is in the mode of a key wait: echo and canonical
// input off.
bool inKeyMode(int terminal);

// The same terminal mode, field by field.
bool sameTerminalMode(const termios& a, const termios& b);

}  // namespace harrowix::testkit
