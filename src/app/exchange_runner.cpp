/*
 * Runs the queued exchanges one after another on a single jthread. Run appends under the mutex and
 * wakes the worker, which takes the front exchange and calls it outside the lock, so Run and Stop
 * never wait for an exchange to finish. The destructor's request_stop wakes the worker's wait,
 * which then returns.
 */
#include "exchange_runner.h"

#include <exception>
#include <utility>

namespace nimbrel::app {

ExchangeRunner::ExchangeRunner() : thread_([this](const std::stop_token& ending) { Work(ending); }) {}

ExchangeRunner::~ExchangeRunner() {
  Stop();
  thread_.request_stop();
  thread_.join();
}

void ExchangeRunner::Run(Exchange exchange) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(exchange));
  }
  wake_.notify_one();
}

void ExchangeRunner::Stop() {
  const std::lock_guard lock(mutex_);
  queue_.clear();
  in_hand_.request_stop();
}

void ExchangeRunner::Work(const std::stop_token& ending) {
  while (true) {
    Exchange exchange;
    std::stop_token stop;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, ending, [this] { return !queue_.empty(); })) return;
      exchange = std::move(queue_.front());
      queue_.pop_front();
      // A fresh stop source for each exchange, so a Stop made before it was taken does not stop
      // it.
      in_hand_ = std::stop_source();
      stop = in_hand_.get_token();
    }
    try {
      exchange(stop);
    } catch (...) {
      // Each exchange reports its own failures to its window; nothing is
      // left to tell this one to.
    }
  }
}

}  // namespace nimbrel::app
