// The one thread the program's exchanges run on, one at a time in the order
// asked: port 8444 takes one endpoint at a time, and the windows must keep
// answering while a search or a request waits for its answers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace nimbrel::app {

class ExchangeRunner {
 public:
  // Runs on the runner's thread. `stop` is asked when the program closes:
  // an exchange passes it on (ExchangeSettings::stop) and ends soon after.
  // It hands its results to the windows as queued calls (PostTo).
  using Exchange = std::function<void(std::stop_token stop)>;

  ExchangeRunner();
  // Stop(), then waits for the thread to end.
  ~ExchangeRunner();
  ExchangeRunner(const ExchangeRunner&) = delete;
  ExchangeRunner& operator=(const ExchangeRunner&) = delete;

  // Queued behind the exchanges asked for before it.
  void Run(Exchange exchange);
  // The exchange in hand is asked to stop and the queued ones are dropped;
  // what is asked afterwards runs as usual.
  void Stop();

 private:
  void Work(const std::stop_token& ending);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Exchange> queue_;
  std::stop_source in_hand_;
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace nimbrel::app
