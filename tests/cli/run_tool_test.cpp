// How nimbrel ends when something other than the command fails: a network
// failure, output that cannot be written, or an unexpected error each have
// their own exit status and message.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/net/errors.h"

namespace nimbrel::cli {
namespace {

// Standard output whose every write fails by running `fail`: either it
// throws, or it returns and the stream is left bad.
class FailingOutput : public std::streambuf {
 public:
  explicit FailingOutput(std::function<void()> fail) : fail_(std::move(fail)) {}

 protected:
  int_type overflow(int_type) override {
    fail_();
    return traits_type::eof();
  }
  std::streamsize xsputn(const char_type*, std::streamsize) override {
    fail_();
    return 0;
  }

 private:
  std::function<void()> fail_;
};

TEST(CliFailure, EachKindOfFailureHasItsOwnStatusAndMessage) {
  const struct {
    const char* name;
    std::function<void()> fail;
    int status;
    std::string message;
    std::ios::iostate rethrown = std::ios::badbit;  // a throw inside the stream reaches the tool as it was
  } cases[] = {
      {"network",
       [] {
         throw NetworkError({ErrorNumbering::winsock, 10055}, "Socket Error # 10055\nNo buffer space available.");
       },
       exit_network, "nimbrel: Socket Error # 10055\nNo buffer space available.\n"},
      {"unexpected", [] { throw std::out_of_range("index 0 is outside 1 to 100."); }, exit_other_failure,
       "nimbrel: unexpected error: index 0 is outside 1 to 100.\n"},
      {"unknown kind", [] { throw 42; }, exit_other_failure, "nimbrel: unexpected error of an unknown kind.\n"},
      {"output lost", [] {}, exit_other_failure, "nimbrel: standard output could not be written.\n", std::ios::goodbit},
  };
  const std::vector<std::string> help{"--help"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingOutput failing(c.fail);
    std::ostream out(&failing);
    out.exceptions(c.rethrown);
    std::ostringstream err;
    EXPECT_EQ(RunTool(help, out, err), c.status);
    EXPECT_EQ(err.str(), c.message);
  }
  EXPECT_EQ(exit_network, 3);
  EXPECT_EQ(exit_other_failure, 4);
}

}  // namespace
}  // namespace nimbrel::cli
