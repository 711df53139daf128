// The adapter list on Windows: GetAdaptersInfo's chain of entries, each with
// its description, its address list and the first entry of its gateway list.
// Further gateways of an adapter are not followed.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "core/net/errors.h"
#include "core/net/host_adapters.h"
#include "core/text/text_bytes.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

// A fixed text field: its bytes up to the first zero, all of them when there
// is none.
template <std::size_t size>
std::string FieldText(const char (&field)[size]) {
  return std::string(field, std::find(field, field + size, '\0'));
}

// The list may grow between the size query and the reading; a few tries
// catch up with an adapter that appears meanwhile.
constexpr int reading_tries = 3;

}  // namespace

std::vector<HostAdapter> ReadHostAdapters() {
  ULONG size = sizeof(IP_ADAPTER_INFO);
  std::vector<IP_ADAPTER_INFO> buffer;
  DWORD status = ::GetAdaptersInfo(nullptr, &size);
  for (int attempt = 0; attempt < reading_tries && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    // Zero-filled, whole entries, never less than one.
    const std::size_t entries =
        std::max<std::size_t>(1, (size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO));
    buffer.assign(entries, IP_ADAPTER_INFO{});
    size = static_cast<ULONG>(entries * sizeof(IP_ADAPTER_INFO));
    status = ::GetAdaptersInfo(buffer.data(), &size);
  }
  if (status == ERROR_NO_DATA) return {};  // a PC without adapters
  if (status != ERROR_SUCCESS) {
    const ErrorCode error{ErrorNumbering::win32, static_cast<int>(status)};
    throw NetworkError(error, "The adapter list could not be read: " + ErrorDescription(error));
  }

  std::vector<HostAdapter> adapters;
  for (const IP_ADAPTER_INFO* entry = buffer.data(); entry != nullptr && adapters.size() < max_host_adapters;
       entry = entry->Next) {
    // Descriptions are in the system's ANSI code page ("Intel(R) ...",
    // a "\x99" for the trade mark sign in Western Europe).
    std::vector<HostAddress> further_addresses;
    for (const IP_ADDR_STRING* address = entry->IpAddressList.Next; address != nullptr; address = address->Next)
      further_addresses.push_back({FieldText(address->IpAddress.String), FieldText(address->IpMask.String)});
    adapters.push_back({.description = CodePageToUtf8(FieldText(entry->Description), CP_ACP),
                        .ip = FieldText(entry->IpAddressList.IpAddress.String),
                        .netmask = FieldText(entry->IpAddressList.IpMask.String),
                        .gateway = FieldText(entry->GatewayList.IpAddress.String),
                        .further_addresses = std::move(further_addresses)});
  }
  return adapters;
}

}  // namespace nimbrel
