// netsh.exe for the installer tests, put in place of the system's: changes
// nothing, and records each call in netsh-calls.txt beside itself, one call
// a line, its arguments separated by tabs, in UTF-8. Beside itself because
// an installer may start it with an environment of its own.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                        nullptr);
  return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log(self, length);
  log.erase(log.find_last_of(L'\\') + 1);
  log += L"netsh-calls.txt";

  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "\t" : "") + Utf8(argv[i]);
  line += '\n';
  FILE* file = ::_wfopen(log.c_str(), L"ab");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
