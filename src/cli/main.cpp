// nimbrel: discover, configure and command Nimbrel stations from scripts.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return nimbrel::cli::RunTool(arguments, std::cout, std::cerr, nimbrel::cli::PrepareTerminal());
  } catch (...) {  // the argument list could not be copied
    std::cerr << "nimbrel: unexpected error: out of memory.\n";
    return nimbrel::cli::exit_other_failure;
  }
}
