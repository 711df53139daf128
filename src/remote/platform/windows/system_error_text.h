// The system's own sentence for a Windows error code, without its closing
// full stop or line break, for the remote part's Windows files.
#pragma once

#include <windows.h>

#include <string>

namespace nimbrel::remote {

inline std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string sentence = length ? std::string(text, length) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == '.'))
    sentence.pop_back();
  return sentence;
}

}  // namespace nimbrel::remote
