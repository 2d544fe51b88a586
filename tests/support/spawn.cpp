/*
 * Starts a program as a child on a pseudo-terminal or on three pipes, and lets a test type to it,
 * watch its output, signal it and collect its end. The constructor forks and keeps the parent's
 * descriptors; pump is the one place that reads them, adding to out_ and err_, and the waiting
 * functions call it in small steps until a condition or a deadline is met. Once the child is
 * reaped, reaped_ and status_ hold the result and its pid is not used again.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace harrowix::testkit {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineFromNow() {
  return Clock::now() + std::chrono::milliseconds(kStateWaitMillis);
}

// Written to the terminal by the test once the child has ended: everything
// the child wrote comes before it.
constexpr char kEndMarker[] = "\x1e<end of child output>\x1e";

// Setting the descriptor to -1 makes a second close harmless and tells the other methods that this
// end is gone.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

}  // namespace

Spawned::Spawned(const std::string& binary, const std::vector<std::string>& args,
                 const std::string& directory, const SpawnOptions& options) {
  // Writing to a child that has ended must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  const bool terminal = options.channel == Channel::kTerminal;
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (terminal) {
    termios mode{};
    if (options.terminalMode) mode = *options.terminalMode;
    if (::openpty(&master_, &slave_, nullptr, options.terminalMode ? &mode : nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  } else {
    // Close-on-exec keeps the child's program from inheriting the test's ends. If it held the
    // write end of its own input, closeInput would never give it an end of file. The copies dup2
    // makes on 0, 1 and 2 do not carry the flag.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    // With the read end closed before the fork, no process can read the pipe, so the child's first
    // write already fails.
    if (options.outputReaderGone) closeFd(outPipe[0]);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The environment, made before the fork: the test's own without NO_COLOR,
  // then the variables the test sets.
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "NO_COLOR=", 9) != 0) variables.emplace_back(*e);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  // The pointers are taken only when the list is complete, because adding to the vector could move
  // the strings they point into.
  std::vector<char*> envp;
  for (std::string& v : variables)
    envp.push_back(v.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child starts with the default handling of every signal a test
    // sends, whatever the test process has set for itself.
    sigset_t none;
    // A blocked signal mask and ignored signals both survive execve, so they are reset here;
    // SIGPIPE in particular was set to be ignored above.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      ::sigaction(sig, &byDefault, nullptr);
    // A new session has no controlling terminal, which lets the child take the slave side as its
    // own. Without that, a Ctrl-C sent through the master would not reach it as SIGINT.
    if (terminal) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::dup2(slave_, STDERR_FILENO);
      // Only standard output goes to the file; input and errors stay on the terminal. A relative
      // name is resolved in the test's directory, as chdir comes later.
      if (!options.outputFile.empty()) {
        const int file = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) ::_exit(125);
        ::close(file);
      }
    } else {
      ::dup2(inPipe[0], STDIN_FILENO);
      ::dup2(outPipe[1], STDOUT_FILENO);
      ::dup2(errPipe[1], STDERR_FILENO);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  if (terminal) {
    inFd_ = master_;
    outFd_ = master_;
  } else {
    // The parent must drop the child's ends: while it held a write end itself, reading would never
    // come to an end of file.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    inFd_ = inPipe[1];
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
  }
}

Spawned::~Spawned() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
  }
  // On a terminal inFd_ and outFd_ are both master_, which must be closed just once, below.
  if (inFd_ != master_) closeFd(inFd_);
  if (outFd_ != master_) closeFd(outFd_);
  closeFd(errFd_);
  closeFd(master_);
  closeFd(slave_);
}

void Spawned::send(const std::string& keys) {
  size_t sent = 0;
  // A write may take only part of the keys, so the loop goes on from where it stopped. After
  // closeInput on pipes, nothing is sent and no error is raised.
  while (inFd_ >= 0 && sent < keys.size()) {
    const ssize_t put = ::write(inFd_, keys.data() + sent, keys.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("writing to the child failed");
    sent += static_cast<size_t>(put);
  }
}

void Spawned::closeInput() {
  // On a terminal this does nothing, as the same descriptor is still needed for reading.
  if (inFd_ != master_) closeFd(inFd_);
}

void Spawned::pump(int millis) {
  pollfd fds[2];
  int count = 0;
  if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
  if (::poll(count > 0 ? fds : nullptr, static_cast<nfds_t>(count), millis) <= 0) return;
  char buf[65536];
  for (int i = 0; i < count; ++i) {
    // Hang-ups and errors count as well as data: the read below then returns 0 or fails, and the
    // pipe is closed, which ends the draining loop in wait.
    if (fds[i].revents == 0) continue;
    const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      (fds[i].fd == errFd_ ? err_ : out_).append(buf, static_cast<size_t>(got));
    } else if (fds[i].fd != master_ && !(got < 0 && errno == EINTR)) {
      closeFd(fds[i].fd == errFd_ ? errFd_ : outFd_);
    }
  }
}

// Matches are counted in all output since the start, not since the last call, so waiting for a
// prompt's second showing needs a count of 2.
bool Spawned::waitForOutput(const std::string& text, int count) {
  return waitUntil([&] { return occurrences(out_, text) >= static_cast<size_t>(count); });
}

bool Spawned::waitUntil(const std::function<bool()>& ready) {
  const Clock::time_point deadline = deadlineFromNow();
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    pump(5);
  }
}

// Leaves the output unread, so a child that writes more than the pipe or terminal holds stays
// blocked in its write while the test waits.
bool Spawned::waitUntilUnread(const std::function<bool()>& ready) {
  const Clock::time_point deadline = deadlineFromNow();
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 5);
  }
}

bool Spawned::ended() {
  if (reaped_) return true;
  int ws = 0;
  if (reap(&ws, WNOHANG) != pid_) return false;
  reaped_ = true;
  status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return true;
}

// wait4 is used because it also reports the child's resource use; ru_maxrss, the peak memory, is
// in kilobytes on Linux.
pid_t Spawned::reap(int* ws, int options) {
  struct rusage usage {};
  const pid_t got = ::wait4(pid_, ws, options, &usage);
  if (got == pid_) peakKb_ = usage.ru_maxrss;
  return got;
}

void Spawned::signal(int sig) {
  // After reaping, the system may give the pid to another process.
  if (!reaped_) ::kill(pid_, sig);
}

// Returns the exit status, -1 when a signal ended the child, or -2 when it outlived the deadline
// and was killed here. Output is pumped while waiting, since a child blocked on a full pipe would
// never end.
int Spawned::wait() {
  const Clock::time_point deadline = deadlineFromNow();
  while (!reaped_) {
    int ws = 0;
    const pid_t got = reap(&ws, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    } else if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      reap(&ws, 0);
      reaped_ = true;
      status_ = -2;
    } else {
      pump(10);
    }
  }
  if (master_ >= 0) {
    drainTerminal();
  } else {
    while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < deadline)
      pump(100);
  }
  return status_;
}

void Spawned::drainTerminal() {
  const std::string marker = kEndMarker;
  // This works because the parent kept slave_ open; the marker has no line feed, so output
  // processing does not alter it.
  if (::write(slave_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) return;
  const Clock::time_point deadline = deadlineFromNow();
  while (out_.find(marker) == std::string::npos && Clock::now() < deadline)
    pump(100);
  const size_t at = out_.find(marker);
  if (at != std::string::npos) out_.erase(at, marker.size());
}

std::unique_ptr<Spawned> spawnHarrowix(const std::vector<std::string>& args,
                                       const std::string& directory, const SpawnOptions& options) {
  return std::make_unique<Spawned>(HARROWIX_BINARY, args, directory, options);
}

std::unique_ptr<Spawned> spawnUndo(const std::vector<std::string>& args,
                                   const std::string& directory, const SpawnOptions& options) {
  return std::make_unique<Spawned>(HARROWIX_UNDO_BINARY, args, directory, options);
}

termios plainTerminalMode() {
  termios mode{};
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &mode);
    ::close(master);
    ::close(slave);
  }
  // Without output processing a line feed reaches the master as written, not as CR LF.
  mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
  return mode;
}

Ended runToEnd(std::unique_ptr<Spawned> child) {
  child->closeInput();
  // wait must come before the texts are taken, as it collects the last of the output.
  const int status = child->wait();
  return {status, child->output(), child->errors()};
}

bool inKeyMode(int terminal) {
  termios mode{};
  // Both flags must be off; a descriptor that is not a terminal gives false.
  return ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & (ECHO | ICANON)) == 0;
}

bool sameTerminalMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace harrowix::testkit
