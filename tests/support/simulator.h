// Runs nimbrel-sim in the far namespace of the private network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel::test {

struct LoggedDatagram {
  double time = 0;
  std::string from;  // "a.b.c.d:port"
  std::vector<std::uint8_t> bytes;
};

class Simulator {
 public:
  // Starts nimbrel-sim with `--log` and `--state` files of its own plus
  // `arguments`, and returns once it is listening.
  explicit Simulator(const std::vector<std::string>& arguments = {});
  // The same in another far namespace, such as SecondFarNamespacePath().
  Simulator(const std::vector<std::string>& arguments, const std::string& namespace_path);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Everything the stations received so far.
  std::vector<LoggedDatagram> Log() const;
  // Waits up to timeout_ms until the log holds at least `count` datagrams.
  std::vector<LoggedDatagram> WaitForLog(std::size_t count, int timeout_ms = 2000) const;
  // The state file: one JSON line per station.
  std::string State() const;
  // Waits up to timeout_ms until the state holds `text` and returns it. A
  // station rewrites the state just after logging the datagram that changed
  // it, so a test that only waited for the log must wait for this too.
  std::string WaitForState(const std::string& text, int timeout_ms = 2000) const;
  // Stops the simulator (SIGTERM) and waits for it; idempotent.
  void Stop();

  const std::string& log_path() const { return log_path_; }
  const std::string& state_path() const { return state_path_; }

 private:
  std::shared_ptr<class ChildProcess> process_;   // POSIX: nimbrel-sim itself
  std::shared_ptr<class RunnerService> service_;  // Windows: the line to wine-in-private-network
  std::string directory_;
  std::string log_path_;
  std::string state_path_;
};

// Path of the built nimbrel-sim.
std::string SimulatorPath();

// The station most tests talk to, as `--station` spells it, and the
// announcement it sends:
// 41 42 43 31 | C0 A8 01 01 | FF FF FF 00 | C0 A8 01 32 | 00 1A 2B 3C 4D 5E | 0A 00 00 01
inline constexpr const char* abc1_station = "ABC1,192.168.1.50,192.168.1.1,255.255.255.0,10.0.0.1,00.1A.2B.3C.4D.5E";
inline const std::vector<std::uint8_t> abc1_announcement{0x41, 0x42, 0x43, 0x31, 0xC0, 0xA8, 0x01, 0x01, 0xFF,
                                                         0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x32, 0x00, 0x1A,
                                                         0x2B, 0x3C, 0x4D, 0x5E, 0x0A, 0x00, 0x00, 0x01};

std::vector<std::uint8_t> FromHex(const std::string& hex);

}  // namespace nimbrel::test
