// The running simulator: its socket, its log and its state file
// (simulation.h).
#include "simulation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/net/errors.h"
#include "core/net/exchange.h"
#include "core/text/text_bytes.h"
#include "core/net/udp_endpoint.h"
#include "platform.h"

namespace nimbrel::sim {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t receive_buffer_size = 65536;  // any UDP datagram, whole
constexpr std::size_t oversize_length = 600;
constexpr std::uint8_t oversize_filler = 0x4F;
constexpr std::uint8_t extra_filler = 0xEE;

using Clock = std::chrono::steady_clock;

// How long a wait lasts at most before it looks at StopRequested() again.
constexpr milliseconds stop_check{20};

// Reads errno at the moment it is called, so it belongs straight after the failing C library call.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string FormatEndpoint(const Peer& peer) { return peer.address + ":" + std::to_string(peer.port); }

// The next slice of a wait until `end`: a stop is noticed within stop_check.
milliseconds Slice(std::optional<Clock::time_point> end) {
  if (!end) return stop_check;
  const auto left = std::chrono::ceil<milliseconds>(*end - Clock::now());
  return std::clamp(left, milliseconds(0), stop_check);
}

// Holds everything one run needs and is fully built before Run; copying is deleted because the
// destructor closes log_, and a copy would close it a second time.
class Simulation {
 public:
  Simulation(const Options& options, std::vector<Station> stations);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  void Run();

 private:
  bool Stopping() const;
  // Sleeps, still noticing a stop; false when it is time to stop.
  bool WaitFor(milliseconds span);
  void ReceiveOne();
  void Handle(std::span<const std::uint8_t> datagram, const Peer& from);
  void Log(std::span<const std::uint8_t> datagram, const Peer& from);
  void AnswerSearch(const Peer& from);
  void Configure(const ConfigurationOrder& order, const Peer& from);
  void RecordCommand(const CommandOrder& order);
  void WriteState() const;
  Peer ReplyAddress(const Peer& from) const;
  bool Send(std::span<const std::uint8_t> datagram, const Peer& to);
  // One draw of the lossy link: true with probability --loss.
  bool Lost();

  // A reference, so the Options passed in must outlive the simulation, as they do in
  // RunSimulation.
  const Options& options_;
  // Their order is the order of a search's announcements and of the state file's lines.
  std::vector<Station> stations_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(receive_buffer_size);
  UdpEndpoint socket_;
  std::FILE* log_ = nullptr;
  // Set by Run from --duration; empty means running until a stop is requested.
  std::optional<Clock::time_point> deadline_;
  // Seeded once from --seed; each Lost() call with loss above 0 advances it, so the number and
  // order of draws fixes which losses happen.
  std::mt19937_64 random_;
};

Simulation::Simulation(const Options& options, std::vector<Station> stations)
    : options_(options), stations_(std::move(stations)), random_(options.seed) {
  // Installed before any wait, as platform.h requires.
  InstallStopHandlers();
  if (!options_.log_path.empty()) {
    // "wb" truncates any log left by an earlier run.
    log_ = std::fopen(options_.log_path.c_str(), "wb");
    if (!log_) throw SystemError("cannot open the log file " + options_.log_path);
  }
  // Written before the socket is bound, so the file shows the starting stations even when binding
  // then fails; a write failure throws and ends startup.
  WriteState();

  try {
    // A NetworkError from any of these three becomes a runtime_error naming the port, which main
    // reports with exit status 1.
    socket_.ShareAddress();
    socket_.BindAny(options_.port);
    socket_.EnableBroadcast();
  } catch (const NetworkError& failure) {
    throw std::runtime_error("cannot bind UDP port " + std::to_string(options_.port) + ": " +
                             OnOneLine(failure.what()));
  }
}

Simulation::~Simulation() {
  if (log_) std::fclose(log_);
}

void Simulation::Run() {
  // Printed only after the constructor has bound the socket, so a test waiting for this line can
  // send at once; the flush pushes it out even when stdout is a buffered pipe.
  std::fputs("nimbrel-sim: ready\n", stdout);
  std::fflush(stdout);
  // The deadline counts from the ready line, not from the program's start.
  if (options_.duration_seconds)
    deadline_ = Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options_.duration_seconds));
  while (!Stopping()) ReceiveOne();
}

bool Simulation::Stopping() const { return StopRequested() || (deadline_ && Clock::now() >= *deadline_); }

bool Simulation::WaitFor(milliseconds span) {
  const auto until = Clock::now() + span;
  while (true) {
    // Each slice ends at the wait's end or the deadline, whichever comes first: a 50 ms wait
    // sleeps about 20, 20 and 10 ms, and a zero wait returns true unless stopping.
    std::this_thread::sleep_for(Slice(deadline_ ? std::min(until, *deadline_) : until));
    if (Stopping()) return false;
    if (Clock::now() >= until) return true;
  }
}

void Simulation::ReceiveOne() {
  try {
    // The timeout is one slice, so Run's loop looks at the stop flag and the deadline at least
    // every 20 ms even when nothing arrives; only the bytes received are passed on.
    const std::optional<ReceivedDatagram> received = socket_.ReceiveFrom(buffer_, Slice(deadline_));
    if (received) Handle(std::span(buffer_).first(received->length), received->from);
  } catch (const NetworkError& failure) {
    std::fprintf(stderr, "nimbrel-sim: receiving failed: %s\n", OnOneLine(failure.what()).c_str());
    std::this_thread::sleep_for(stop_check);  // a lasting failure must not spin
  }
}

void Simulation::Handle(std::span<const std::uint8_t> datagram, const Peer& from) {
  try {
    Log(datagram, from);
    // Search is tested first, then configuration, and anything else is tried as a command message;
    // a datagram that matches none of them has already been logged.
    if (StartsWithTag(datagram, search_tag)) {
      AnswerSearch(from);
    } else if (StartsWithTag(datagram, configuration_tag)) {
      if (const auto order = DecodeConfigurationRequest(datagram)) Configure(*order, from);
    } else if (const auto order = DecodeCommandMessage(datagram)) {
      RecordCommand(*order);
    }
  } catch (const std::exception& failure) {
    // One bad moment must not end the simulation for everybody else.
    std::fprintf(stderr, "nimbrel-sim: %s\n", failure.what());
  }
}

void Simulation::Log(std::span<const std::uint8_t> datagram, const Peer& from) {
  if (!log_) return;
  // Wall-clock time, unlike the steady clock used for waits: 1700000000123 ms prints as
  // 1700000000.123.
  const long long now_ms =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(log_, "{\"time\":%lld.%03lld,\"from\":\"%s\",\"length\":%zu,\"hex\":\"%s\"}\n", now_ms / 1000,
               now_ms % 1000, FormatEndpoint(from).c_str(), datagram.size(),
               HexText(datagram, "", HexCase::lower).c_str());
  // A full disk must not keep the stations from answering.
  if (std::fflush(log_) != 0)
    std::fprintf(stderr, "nimbrel-sim: cannot write the log file %s: %s\n", options_.log_path.c_str(),
                 std::strerror(errno));
}

void Simulation::AnswerSearch(const Peer& from) {
  const Peer to = ReplyAddress(from);
  // Counts the announcements sent so far, the K of the odd-datagram options; with --short-after 1
  // and three stations the order is station 1, the short prefix of station 2's announcement,
  // station 2, station 3.
  std::uint64_t announced = 0;
  bool first = true;

  // One datagram of the answer after its delay or pause; false ends the answer.
  const auto emit = [&](std::span<const std::uint8_t> datagram, bool paced) {
    // The first datagram waits --delay, later paced ones --pause, flood ones nothing; a stop
    // during the wait or a failed send ends the whole answer.
    const std::uint32_t wait = first ? options_.delay_ms : paced ? options_.pause_ms : 0;
    first = false;
    return WaitFor(milliseconds(wait)) && Send(datagram, to);
  };
  const auto emit_odd_ones = [&](bool paced) {
    // An unset optional never equals announced, so an odd datagram whose option is absent is not
    // sent, and a set one goes out only when exactly K announcements precede it.
    if (options_.oversize_after == announced &&
        !emit(std::vector<std::uint8_t>(oversize_length, oversize_filler), paced))
      return false;
    if (options_.empty_after == announced && !emit({}, paced)) return false;
    if (options_.short_after == announced && !stations_.empty()) {
      // Index announced mod N, that is station (K mod N) + 1 counting from 1.
      const auto announcement = EncodeAnnouncement(stations_[announced % stations_.size()]);
      if (!emit(std::span(announcement).first(options_.short_length), paced)) return false;
    }
    return true;
  };
  // Filled once with the filler; each announcement overwrites only its first announcement_size
  // bytes, so the extra bytes stay 0xEE.
  std::vector<std::uint8_t> datagram(announcement_size + options_.extra_bytes, extra_filler);
  const auto announce = [&](const Station& station, bool paced) {
    const auto announcement = EncodeAnnouncement(station);
    std::copy(announcement.begin(), announcement.end(), datagram.begin());
    if (!emit(datagram, paced)) return false;
    ++announced;
    return emit_odd_ones(paced);
  };

  // Odd datagrams with K = 0 go out before any announcement.
  if (!emit_odd_ones(true)) return;
  for (const Station& station : stations_) {
    // Both draws are taken for every station whatever the first one says, so a search always uses
    // two draws per station; the --twice copies share that outcome.
    const bool missed = Lost();
    const bool answer_lost = Lost();
    if (missed || answer_lost) continue;
    for (int copy = 0; copy < (options_.twice ? 2 : 1); ++copy)
      if (!announce(station, true)) return;
  }
  // Flood announcements take no loss draws and no pause, cycling from the first station.
  for (std::uint32_t i = 0; i < options_.flood && !stations_.empty(); ++i)
    if (!announce(stations_[i % stations_.size()], false)) return;
}

void Simulation::Configure(const ConfigurationOrder& order, const Peer& from) {
  std::vector<const Station*> configured;
  std::vector<const Station*> reply_lost;
  for (Station& station : stations_) {
    if (station.mac != order.mac) continue;
    // A deaf station is skipped before any draw, so it uses no random numbers.
    if (std::find(options_.deaf_macs.begin(), options_.deaf_macs.end(), station.mac) != options_.deaf_macs.end())
      continue;
    if (Lost()) continue;  // the request missed this station
    // A station whose reply is lost still takes the new settings; only its reply is left out
    // below.
    if (Lost()) reply_lost.push_back(&station);
    station.gateway = order.gateway;
    station.netmask = order.netmask;
    station.ip = order.ip;
    station.dns = order.dns;
    configured.push_back(&station);
  }
  if (configured.empty()) return;
  // Rewritten once for all the stations this request changed, before any reply is sent.
  WriteState();
  // One delay covers all the replies; with none, the settings are still taken, and a stop during
  // the delay sends nothing.
  if (options_.config_reply == ConfigReply::none || !WaitFor(milliseconds(options_.config_delay_ms))) return;

  const Peer to = ReplyAddress(from);
  for (const Station* station : configured) {
    if (std::find(options_.silent_macs.begin(), options_.silent_macs.end(), station->mac) !=
            options_.silent_macs.end() ||
        std::find(reply_lost.begin(), reply_lost.end(), station) != reply_lost.end())
      continue;
    auto reply = BuildConfigurationReply(*station);
    std::size_t length = reply.size();
    // Lower-cases the four tag bytes only, turning "SETR" into "setr".
    if (options_.config_reply == ConfigReply::lower)
      std::transform(reply.begin(), reply.begin() + 4, reply.begin(),
                     [](std::uint8_t c) { return static_cast<std::uint8_t>(std::tolower(c)); });
    if (options_.config_reply == ConfigReply::short_tag) length = 3;  // "SET"
    // A failed send drops the replies of the remaining stations too.
    if (!Send(std::span(reply).first(length), to)) return;
  }
}

void Simulation::RecordCommand(const CommandOrder& order) {
  bool recorded = false;
  for (Station& station : stations_) {
    // The MAC test comes first, so a loss draw is taken only for stations with the order's MAC.
    if (station.mac != order.mac || Lost()) continue;
    station.commands.push_back(order.command);
    recorded = true;
  }
  if (recorded) WriteState();
}

void Simulation::WriteState() const {
  if (options_.state_path.empty()) return;
  // Readers see the old file or the new one, never half of one.
  const std::string temporary = options_.state_path + ".tmp";
  // The temporary file sits beside the target as FILE.tmp and is rewritten whole each time.
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw SystemError("cannot write the state file " + temporary);
  bool written = true;
  for (const Station& station : stations_)
    written = written && std::fprintf(file, "%s\n", StateLine(station).c_str()) >= 0;
  written = std::fclose(file) == 0 && written;
  // On failure the target is left as it was and the error is thrown; from the constructor it ends
  // startup, from Handle it is printed and the simulation goes on.
  if (!written || !RenameReplacing(temporary, options_.state_path))
    throw SystemError("cannot write the state file " + options_.state_path);
}

Peer Simulation::ReplyAddress(const Peer& from) const {
  // sender answers the request's own address and port; broadcast ignores them and uses the tool
  // port.
  if (options_.reply_to == ReplyTo::sender) return from;
  return {destination_address, options_.tool_port};
}

bool Simulation::Send(std::span<const std::uint8_t> datagram, const Peer& to) {
  try {
    // A NetworkError is printed and turned into false, on which the callers drop the rest of the
    // answer.
    socket_.SendTo(datagram, to.address.c_str(), to.port);
    return true;
  } catch (const NetworkError& failure) {
    std::fprintf(stderr, "nimbrel-sim: cannot send to %s: %s; the rest of this answer is dropped\n",
                 FormatEndpoint(to).c_str(), OnOneLine(failure.what()).c_str());
    return false;
  }
}

bool Simulation::Lost() {
  // With no loss nothing is drawn; with loss 1 every draw is lost, since the fraction is always
  // below 1.
  if (options_.loss <= 0) return false;
  // 53 random bits as a fraction: the generator's sequence is fixed by the
  // standard, so a seed gives the same losses everywhere.
  return static_cast<double>(random_() >> 11) * 0x1.0p-53 < options_.loss;
}

}  // namespace

void RunSimulation(const Options& options, std::vector<Station> stations) {
  // Errors during construction reach main; Run returns at a stop or the deadline, and the
  // destructor then closes the log.
  Simulation simulation(options, std::move(stations));
  simulation.Run();
}

}  // namespace nimbrel::sim
