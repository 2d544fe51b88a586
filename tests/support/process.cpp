/*
 * Starts a program with its three standard streams on pipes, then feeds and drains them from one
 * poll loop until both outputs have ended, and only then collects the exit status. A descriptor
 * set to -1 marks a stream as finished, and poll skips negative descriptors, so the same three
 * slots serve throughout.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace harrowix::testkit {

ProcessResult runProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input) {
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC closes the child's spare pipe ends at execv, while the dup2 copies stay open.
  // Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves only through execv or _exit, so it never runs the test process's exit
  // handlers or flushes its buffers a second time.
  if (pid == 0) {
    ::dup2(inPipe[0], STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    // This comes before execv, so a relative `binary` is looked up from `directory`. The parent
    // sees 126 for a failure here and 127 for a failed execv.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Feed the input while reading the output, so neither side can block.
  ::signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  ProcessResult result;
  char buf[65536];
  int outFd = outPipe[0], errFd = errPipe[0];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    // A wait broken off by a signal is simply started again.
    if (::poll(fds, 3, -1) < 0) continue;
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inFd, input.data() + fed, input.size() - fed);
      if (put > 0) fed += static_cast<size_t>(put);
      // With SIGPIPE ignored, a child that has stopped reading makes write fail; the rest of the
      // input is then dropped and the run goes on.
      if (put < 0 || fed == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    // Standard output and standard error, each until its end.
    const std::pair<int*, std::string*> readers[2] = {{&outFd, &result.out}, {&errFd, &result.err}};
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writer has gone may report only POLLHUP, so that too must lead to the read
      // that returns 0 and closes it.
      if (*readers[i].first < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(*readers[i].first, buf, sizeof buf);
      if (got > 0) {
        readers[i].second->append(buf, static_cast<size_t>(got));
      } else {
        ::close(*readers[i].first);
        *readers[i].first = -1;
      }
    }
  }
  // The child can end its outputs without having read all its input.
  if (inFd >= 0) ::close(inFd);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

ProcessResult runHarrowixProcess(const std::vector<std::string>& args, const std::string& directory,
                                 const std::string& input) {
  return runProcess(HARROWIX_BINARY, args, directory, input);
}

}  // namespace harrowix::testkit
