// The command line of nimbrel: any words (split at NUL bytes) give a command
// or a usage error, never an exception, and a command holds only what the
// parser promises: waits and deadlines in range, addresses that pass the
// settings check, a four-character printable command.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "core/text/address_text.h"
#include "core/protocol/address_validation.h"
#include "fuzz_check.h"

namespace {

using namespace nimbrel;

// Each command that searches is held to the same bounds: the wait runs from answer_wait to
// cli::longest_wait inclusive, and the deadline, a count of seconds that may be fractional, must
// be finite, above zero and at most cli::longest_deadline_seconds.
void CheckDiscovery(const cli::DiscoveryOptions& options) {
  FUZZ_CHECK(options.wait >= answer_wait && options.wait <= cli::longest_wait, "wait %lld ms",
             static_cast<long long>(options.wait.count()));
  const double deadline = options.deadline.count();
  FUZZ_CHECK(std::isfinite(deadline) && deadline > 0 && deadline <= cli::longest_deadline_seconds, "deadline %g",
             deadline);
}

// Only settings that were given are checked, so a configuration with no mask or no address passes
// here unchanged.
void CheckSettings(const PlanSettings& given) {
  constexpr IPv4Bytes none{0, 0, 0, 0};
  constexpr IPv4Bytes everyone{255, 255, 255, 255};
  if (given.netmask) FUZZ_CHECK(IsContiguousMask(*given.netmask), "a broken mask taken");
  if (given.ip) FUZZ_CHECK(*given.ip != none && *given.ip != everyone, "an unusable address taken");
}

}  // namespace

// Starts with one empty word and opens a new one at each NUL, so "a\0\0b" gives "a", "" and "b",
// and a leading or trailing NUL gives an empty word at that end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(data[i]));
  }
  // Without this an empty input would reach the parser as one empty word, not as an empty command
  // line.
  if (size == 0) words.clear();

  const auto parsed = cli::ParseCommandLine(words);
  if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
    FUZZ_CHECK(!error->message.empty(), "a usage error without a message");
    return 0;
  }
  // Anything that is not a usage error must be a Command, so std::get here expects that
  // alternative; kinds of command not tested below pass unchecked.
  const auto& command = std::get<cli::Command>(parsed);
  if (const auto* text = std::get_if<cli::ShowText>(&command)) {
    FUZZ_CHECK(!text->text.empty(), "empty --help or --version text");
  } else if (const auto* discover = std::get_if<cli::DiscoverCommand>(&command)) {
    CheckDiscovery(discover->discovery);
  } else if (const auto* config = std::get_if<cli::ConfigCommand>(&command)) {
    CheckDiscovery(config->discovery);
    CheckSettings(config->given);
  } else if (const auto* apply = std::get_if<cli::ApplyCommand>(&command)) {
    CheckDiscovery(apply->discovery);
    FUZZ_CHECK(!apply->plan.empty(), "apply without a plan");
  } else if (const auto* send = std::get_if<cli::SendCommand>(&command)) {
    CheckDiscovery(send->discovery);
    // The length is counted in UTF-16 units, and each unit must be printable ASCII, 0x20 to 0x7E.
    FUZZ_CHECK(send->command.size() == 4, "command of %zu characters", send->command.size());
    for (char16_t c : send->command) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "command character %u", unsigned{c});
  }

  // Every word that parses as a MAC must survive format and parse again; each UTF-16 unit is cut
  // to one char, so the comparison relies on FormatMac writing only units below 0x100.
  for (const auto& word : words)
    if (const auto mac = ParseMac(word)) {
      const std::u16string text = FormatMac(*mac);
      FUZZ_CHECK(ParseMac(std::string(text.begin(), text.end())) == mac, "MAC round trip");
    }
  return 0;
}
