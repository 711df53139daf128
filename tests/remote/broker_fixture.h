// Debian's mosquitto on the router of the tests' private network, with a
// configuration, TLS certificates (made with the openssl command), a
// password file and an ACL that the fixture writes: a site agent, a
// technician and a viewer. Stopped when the fixture goes; never left running.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace nimbrel::test {

inline constexpr const char* broker_address = "10.0.0.2";        // the router, as the desk reaches it
inline constexpr const char* broker_other_name = "10.0.0.3";     // the router too, but not in its certificate
inline constexpr int broker_port = 8883;
inline constexpr const char* test_site = "north";

class BrokerFixture {
 public:
  BrokerFixture();  // makes the files and starts the broker
  ~BrokerFixture();

  void Start();  // waits until it accepts connections
  void Stop();

  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  // ca.pem, other-ca.pem (an authority that signed nothing of the broker's),
  // and a password file for each user: agent.pass, tech.pass, viewer.pass,
  // wrong.pass.
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::unique_ptr<ChildProcess> broker_;
};

// Runs a program to its end; fails the test when it does not succeed.
void RunOrFail(const std::vector<std::string>& words);

}  // namespace nimbrel::test
