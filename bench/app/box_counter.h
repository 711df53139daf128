// Message boxes the program would show during a benchmark, answered with OK
// and counted; a benchmark that saw any reports it as a failure.
#pragma once

#include <QMessageBox>

#include "message_box.h"

namespace nimbrel::bench {

class BoxCounter {
 public:
  BoxCounter() {
    app::SetBoxHandler([this](const app::BoxRequest&) {
      ++count_;
      return QMessageBox::Ok;
    });
  }
  ~BoxCounter() { app::SetBoxHandler(nullptr); }
  BoxCounter(const BoxCounter&) = delete;
  BoxCounter& operator=(const BoxCounter&) = delete;

  int count() const { return count_; }

 private:
  int count_ = 0;
};

}  // namespace nimbrel::bench
