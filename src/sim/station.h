// One simulated station: its settings, the commands it has been sent, and
// the forms it takes on the wire and in the state file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/address_text.h"
#include "core/protocol/messages.h"

namespace nimbrel::sim {

using Command = std::array<std::uint8_t, 4>;

// What the station announces, and the commands it has been sent.
struct Station : Announcement {
  std::vector<Command> commands;
};

// Station k (counted from 1) of the generated ones: id "S" and k mod 1000 in
// three digits, MAC 02 4E 42 00 plus k in two bytes, address 10.0.0.100 + k.
Station GeneratedStation(std::uint32_t k);

// The station as one JSON object, without the line break.
std::string StateLine(const Station& station);

}  // namespace nimbrel::sim
