// Programs that tests, benchmarks and the private network's own set-up run.
// Each is killed when the thread that started it ends, so that a test that
// aborts leaves none running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace nimbrel::test {

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Starts a program with this process's own outputs, in the network namespace
// at `network_namespace` when one is given (a /proc path); its process id, -1
// when it could not be started. words[0] is looked up on PATH when it has no
// slash. No isolation check: the private network's set-up uses it.
pid_t StartProgram(std::vector<std::string> words, const std::string& network_namespace = {});

// StartProgram, waited for: its exit status, 128 + the signal that ended it,
// -1 when it could not be started.
int RunProgram(std::vector<std::string> words, const std::string& network_namespace = {});

struct ChildOptions {
  // /proc path of the network namespace to run in, such as
  // FarNamespacePath(); empty: this process's own.
  std::string network_namespace = {};
  // False: the program writes to this process's standard error, so that a
  // long-running one never stalls on a pipe nobody reads.
  bool capture_err = true;
};

// A program a test or benchmark runs in its own private network, with its
// standard output (and by default its standard error) captured. It is killed
// if it is still running when the object goes.
class ChildProcess {
 public:
  // words[0] is the program's path.
  explicit ChildProcess(std::vector<std::string> words, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads both outputs to their end and waits for the exit.
  Outcome Finish();

  // True once the standard output holds `text`; false at the timeout or when
  // the output ended without it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

  void Signal(int signal);

  // The exit status, with all output read; -1 when it was still running at
  // the timeout or was ended by a signal.
  int Wait(std::chrono::milliseconds timeout);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace nimbrel::test
