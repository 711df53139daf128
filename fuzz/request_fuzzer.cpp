// The agent's request decoder: any bytes give a request or a sentence that
// says why not, never an exception; a request read is one the agent can
// use, and written again it reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "remote/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel::remote;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = DecodeRequest(bytes);
  if (const auto* problem = std::get_if<RequestProblem>(&decoded)) {
    FUZZ_CHECK(!problem->why.empty(), "a refusal without a reason");
    FUZZ_CHECK(problem->id.size() <= longest_request_id, "an id of %zu characters", problem->id.size());
    return 0;
  }
  const Request& request = std::get<Request>(decoded);
  FUZZ_CHECK(!request.id.empty() && request.id.size() <= longest_request_id, "an id of %zu characters",
             request.id.size());
  FUZZ_CHECK(request.search.rounds >= 1 && request.search.rounds <= 10, "rounds %d", request.search.rounds);
  FUZZ_CHECK(request.search.wait_ms >= 250 && request.search.wait_ms <= 60000, "wait %d", request.search.wait_ms);
  if (request.kind == RequestKind::command) FUZZ_CHECK(request.command.size() == 4, "a command of %zu", request.command.size());
  const auto again = DecodeRequest(EncodeRequest(request));
  FUZZ_CHECK(std::holds_alternative<Request>(again), "a request written again is not read back");
  FUZZ_CHECK(EncodeRequest(std::get<Request>(again)) == EncodeRequest(request), "a request changes when read back");
  return 0;
}
