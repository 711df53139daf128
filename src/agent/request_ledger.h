// The agent's record of the requests it took, so that each is carried out
// at most once: an id is stored before its request is acted on, and the
// answer beside it once there is one. A small SQLite file of the agent's
// own, behind this interface so that it can move into the shared store.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace nimbrel::agent {

class RequestLedger {
 public:
  // Opens (creating) the file. Throws std::runtime_error with a sentence.
  explicit RequestLedger(const std::string& path);
  ~RequestLedger();
  RequestLedger(const RequestLedger&) = delete;
  RequestLedger& operator=(const RequestLedger&) = delete;

  struct Earlier {
    std::optional<std::string> answer;  // empty: taken, but never finished (the agent stopped meanwhile)
  };

  // Records the id, durably, before its request is carried out; when it is
  // recorded already, what was recorded then.
  std::optional<Earlier> Take(const std::string& id);
  // Keeps the answer given to the request with this id.
  void Finish(const std::string& id, const std::string& answer);

 private:
  void Execute(const char* statement);
  sqlite3* database_ = nullptr;
  std::string path_;
};

}  // namespace nimbrel::agent
