#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace harrowix::testkit {

ProcessResult runProcess(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& directory, const std::string& input,
                         std::string* errors) {
  const bool apart = errors != nullptr;
  int inPipe[2], outPipe[2], errPipe[2] = {-1, -1};
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      (apart && ::pipe2(errPipe, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inPipe[0], STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(apart ? errPipe[1] : outPipe[1], STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (apart) ::close(errPipe[1]);
  // Feed the input while reading the output, so neither side can block.
  ::signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  int outFd = outPipe[0];
  int errFd = apart ? errPipe[0] : -1;
  ProcessResult result;
  char buf[65536];
  // Reads what a pipe holds; closes it at its end.
  auto drain = [&buf](const pollfd& polled, int& fd, std::string& into) {
    if (fd < 0 || !(polled.revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, static_cast<size_t>(got));
    } else {
      ::close(fd);
      fd = -1;
    }
  };
  while (outFd >= 0 || errFd >= 0) {
    // poll passes over the entries whose descriptor is negative.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inFd, input.data() + fed, input.size() - fed);
      if (put > 0) fed += static_cast<size_t>(put);
      if (put < 0 || fed == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    drain(fds[0], outFd, result.out);
    if (apart) drain(fds[1], errFd, *errors);
  }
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
