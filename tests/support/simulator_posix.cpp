// Starts nimbrel-sim as a child process in the far namespace.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "child_process.h"
#include "private_network.h"
#include "simulator.h"

namespace nimbrel::test {

std::string SimulatorPath() {
  // NIMBREL_SIM overrides the path fixed at build time.
  if (const char* path = std::getenv("NIMBREL_SIM")) return path;
  return NIMBREL_SIM_PATH;
}

Simulator::Simulator(const std::vector<std::string>& arguments) : Simulator(arguments, FarNamespacePath()) {}

Simulator::Simulator(const std::vector<std::string>& arguments, const std::string& namespace_path) {
  RequirePrivateNetwork();
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char directory[] = "/tmp/nimbrel-sim-XXXXXX";
  if (!::mkdtemp(directory)) throw std::runtime_error("cannot make a directory for the simulator");
  directory_ = directory;
  log_path_ = directory_ + "/received.jsonl";
  state_path_ = directory_ + "/stations.jsonl";

  std::vector<std::string> words{SimulatorPath(), "--log", log_path_, "--state", state_path_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Its complaints go straight to the test's output.
  process_ = std::make_shared<ChildProcess>(std::move(words),
                                            ChildOptions{.network_namespace = namespace_path, .capture_err = false});
  // A throwing constructor runs no destructor, so the child is stopped here before the throw.
  if (!process_->WaitForOutput("nimbrel-sim: ready\n", std::chrono::seconds(10))) {
    const std::string printed = process_->out();
    Stop();
    throw std::runtime_error("nimbrel-sim did not become ready (" + SimulatorPath() + "); it printed: " + printed);
  }
}

Simulator::~Simulator() {
  Stop();
  // Setting NIMBREL_KEEP_SIM_FILES keeps the log and state for inspection.
  if (!directory_.empty() && !std::getenv("NIMBREL_KEEP_SIM_FILES")) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void Simulator::Stop() {
  // process_ is reset after the first stop, which makes later calls do nothing.
  if (!process_) return;
  process_->Signal(SIGTERM);
  // It ends at once on SIGTERM; the process's destructor kills it otherwise.
  process_->Wait(std::chrono::seconds(10));
  process_.reset();
}

}  // namespace nimbrel::test
