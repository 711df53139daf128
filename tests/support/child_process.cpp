/*
 * Runs helper programs for tests. Spawn forks and execs a word list, optionally joining a network
 * namespace and pointing stdout and stderr at given descriptors, and sets the child to be killed
 * when the starting thread ends. StartProgram and RunProgram use this process's own outputs.
 * ChildProcess first calls RequirePrivateNetwork, then captures stdout, and stderr by default,
 * through close-on-exec pipes. It reads them with WaitForOutput, Finish or Wait, and sets pid_ to
 * -1 once the child is reaped, so that Signal and the destructor leave a reaped id alone.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "private_network.h"

namespace nimbrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Starts words[0] (looked up on PATH when it has no slash) with `out` and `err`
// as its outputs where they are not -1, in the network namespace at
// `network` when it is not empty. It is killed when the thread that started
// it ends. -1 when fork failed.
pid_t Spawn(std::vector<std::string> words, const std::string& network, int out, int err) {
  // argv points into the by-value copy `words`, which lives until exec. It is built before fork so
  // that the child never allocates while other threads of the parent may hold the allocator.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The parent's id is taken before fork so that the child can tell whether the parent died before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only system calls from here on: the parent may have threads.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A changed parent means the death signal can no longer arrive, so the child quits with 125
  // instead of running unwatched.
  if (::getppid() != parent) ::_exit(125);
  if (!network.empty()) {
    // O_CLOEXEC keeps the namespace descriptor from passing into the program. Failing to open it
    // or to enter the namespace ends the child with 126.
    const int fd = ::open(network.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
  }
  // dup2 clears close-on-exec on the copy, so the captured pipe survives as stdout or stderr while
  // the original pipe ends close at exec.
  if (out >= 0) ::dup2(out, STDOUT_FILENO);
  if (err >= 0) ::dup2(err, STDERR_FILENO);
  ::execvp(argv[0], argv.data());
  // This is reached only when execvp failed. The message is built from plain write calls, and the
  // child ends with 127.
  constexpr char cannot_start[] = "cannot start ";
  (void)!::write(STDERR_FILENO, cannot_start, sizeof cannot_start - 1);
  (void)!::write(STDERR_FILENO, argv[0], std::strlen(argv[0]));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

// Appends what one read gives; false at the end of the output.
bool Drain(int fd, std::string& into) {
  // Drain does exactly one read per call, so callers can poll between calls. Both the end of the
  // output (0) and a read error return false.
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

// Passing -1 for both outputs makes Spawn leave the child on this process's stdout and stderr.
pid_t StartProgram(std::vector<std::string> words, const std::string& network_namespace) {
  return Spawn(std::move(words), network_namespace, -1, -1);
}

// waitpid is retried on EINTR. A child ended by signal 9 yields 128 + 9 = 137.
int RunProgram(std::vector<std::string> words, const std::string& network_namespace) {
  const pid_t pid = StartProgram(std::move(words), network_namespace);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

ChildProcess::ChildProcess(std::vector<std::string> words, const ChildOptions& options) {
  RequirePrivateNetwork();
  // When stderr is not captured, err stays {-1, -1}. Spawn then leaves the child's stderr alone,
  // and err_fd_ stays -1.
  int out[2];
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.capture_err && ::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  // The parent closes its copies of the write ends. Without this, reads would never see the end of
  // the output, because this process would still hold a writer.
  pid_ = Spawn(std::move(words), options.network_namespace, out[1], err[1]);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // If fork failed, both read ends are closed and reset before throwing, so no descriptor leaks.
  if (pid_ < 0) {
    ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    out_fd_ = err_fd_ = -1;
    throw std::runtime_error("fork failed");
  }
}

// A child not yet reaped is killed and reaped here, so no zombie or stray program outlives the
// object.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

// Both pipes are polled together so that a child filling one pipe never stalls while the other is
// being read. poll skips entries whose fd is negative, so an uncaptured stderr is ignored.
Outcome ChildProcess::Finish() {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* targets[2] = {&out_, &err_};
  // `open` counts the pipes not yet at their end. A pipe is closed and marked -1 once Drain
  // reports its end.
  int open = (out_fd_ >= 0) + (err_fd_ >= 0);
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so that a closed pipe still leads to the read that
      // returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!Drain(fds[i].fd, *targets[i])) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // The descriptors were closed in the loop, so they are reset here to keep the destructor from
  // closing them again.
  out_fd_ = err_fd_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_, err_};
}

// out_ is checked before polling, so text already captured by an earlier call returns true at
// once. Each wait is limited to the time left before the deadline.
bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto give_up = Clock::now() + timeout;
  while (out_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    pollfd readable{out_fd_, POLLIN, 0};
    // The call gives up on timeout, on a poll error, or when stdout ends without the text.
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0 || !Drain(out_fd_, out_)) return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);  // never kill(-1, ...) once it has been reaped
}

// The child's exit is checked every 5 ms with WNOHANG. On timeout pid_ is kept, so the destructor
// still kills and reaps it.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto give_up = Clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > give_up) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // Once the child is reaped, both outputs are read to their end. A descriptor of -1 fails its
  // read at once.
  while (Drain(out_fd_, out_)) {
  }
  while (Drain(err_fd_, err_)) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nimbrel::test
