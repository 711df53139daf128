// The broker on the tests' router (broker_fixture.h).
#include "broker_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "private_network.h"

namespace nimbrel::test {

namespace {

// Throws if the file could not be opened or written, so later openssl and mosquitto steps never
// read a missing file.
void Write(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Tries a TCP connection and closes the socket either way; the result is true only when a listener
// accepted it.
bool Accepts(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &to.sin_addr);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// Throws with the words joined by spaces when the program's exit status is not zero.
void RunOrFail(const std::vector<std::string>& words) {
  if (RunProgram(words) != 0) {
    std::string command;
    for (const auto& word : words) command += word + " ";
    throw std::runtime_error("'" + command + "' failed");
  }
}

BrokerFixture::BrokerFixture() {
  RequirePrivateNetwork();
  // mkdtemp replaces the six X characters and creates the folder, readable only by its owner.
  // Every later path is under it.
  char name[] = "/tmp/nimbrel-broker-XXXXXX";
  if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
  directory_ = name;
  // A second address of the router, which its certificate does not name.
  if (RunProgram({"ip", "address", "add", std::string(broker_other_name) + "/8", "dev", "nb-far"}, FarNamespacePath()) != 0)
    throw std::runtime_error("the router's second address could not be added");
  // The ec: argument makes openssl req create keys on the curve in curve.pem, so that file must be
  // written first.
  const std::string ec = "ec:" + Path("curve.pem");
  RunOrFail({"openssl", "ecparam", "-name", "prime256v1", "-out", Path("curve.pem")});
  // Two self-signed authorities: ca signs the broker's certificate below, and other-ca signs
  // nothing here.
  for (const std::string authority : {"ca", "other-ca"})
    RunOrFail({"openssl", "req", "-x509", "-newkey", ec, "-nodes", "-keyout", Path(authority + ".key"), "-out",
               Path(authority + ".pem"), "-days", "2", "-subj", "/CN=Nimbrel test " + authority});
  RunOrFail({"openssl", "req", "-newkey", ec, "-nodes", "-keyout", Path("server.key"), "-out", Path("server.csr"),
             "-subj", "/CN=broker"});
  // The certificate names the broker and site addresses as IP subject alternative names. This file
  // must exist before the signing step reads it.
  Write(Path("server.ext"), std::string("subjectAltName=IP:") + broker_address + ",IP:" + router_site_address + "\n");
  RunOrFail({"openssl", "x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
             "-CAcreateserial", "-out", Path("server.pem"), "-days", "2", "-extfile", Path("server.ext")});

  Write(Path("agent.pass"), "agent-secret\n");
  Write(Path("tech.pass"), "tech-secret\n");
  Write(Path("viewer.pass"), "viewer-secret\n");
  Write(Path("wrong.pass"), "not-the-password\n");
  // mosquitto_passwd -b adds to an existing file, so an empty one is made first.
  Write(Path("passwords"), "");
  for (const auto& [user, password] : {std::pair{"agent-north", "agent-secret"}, std::pair{"tech", "tech-secret"},
                                       std::pair{"viewer", "viewer-secret"}, std::pair{"fleet", "fleet-secret"}})
    RunOrFail({"mosquitto_passwd", "-b", Path("passwords"), user, password});
  // agent-north may write its own site's topics and the homeassistant topics but reads only its
  // requests. tech reads everything and writes requests for any site. fleet reads and writes all,
  // and viewer only reads.
  Write(Path("acl"),
        "user agent-north\n"
        "topic write nimbrel/v1/north/#\n"
        "topic read nimbrel/v1/north/requests\n"
        "topic write homeassistant/#\n"
        "\n"
        "user tech\n"
        "topic read nimbrel/v1/#\n"
        "topic write nimbrel/v1/+/requests\n"
        "\n"
        "user fleet\n"
        "topic readwrite nimbrel/v1/#\n"
        "\n"
        "user viewer\n"
        "topic read nimbrel/v1/#\n"
        "topic read homeassistant/#\n");
  // per_listener_settings false applies the password file and ACL to the listener. Anonymous
  // clients are refused, nothing persists between runs and only errors are logged. The single
  // listener uses TLS from the files made above, and user root keeps mosquitto running as root
  // rather than switching accounts.
  Write(Path("mosquitto.conf"), "per_listener_settings false\n"
                                "persistence false\n"
                                "allow_anonymous false\n"
                                "user root\n"
                                "log_dest stderr\n"
                                "log_type error\n"
                                "password_file " + Path("passwords") + "\n"
                                "acl_file " + Path("acl") + "\n"
                                "set_tcp_nodelay true\n"
                                "listener " + std::to_string(broker_port) + "\n"
                                "cafile " + Path("ca.pem") + "\n"
                                "certfile " + Path("server.pem") + "\n"
                                "keyfile " + Path("server.key") + "\n");
}

BrokerFixture::~BrokerFixture() {
  // Stopping first means the broker no longer uses the files about to be removed.
  Stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void BrokerFixture::Start() {
  // broker_ is set before the wait, so if Start throws, the destructor still kills the process.
  broker_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", Path("mosquitto.conf")},
                                           ChildOptions{.network_namespace = FarNamespacePath(), .capture_err = false});
  // Polls every 20 ms for up to 10 seconds until the broker accepts a TCP connection on its
  // address.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Accepts(broker_address, broker_port)) {
    if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("mosquitto did not start listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BrokerFixture::Stop() {
  // Does nothing when no broker runs, so calling Stop twice, or before Start, is harmless.
  if (!broker_) return;
  // SIGKILL cannot be caught. The process then gets up to 5 seconds to end before its handle is
  // released.
  broker_->Signal(SIGKILL);
  broker_->Wait(std::chrono::seconds(5));
  broker_.reset();
}

}  // namespace nimbrel::test
