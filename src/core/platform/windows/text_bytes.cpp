// The text conversions that Windows does through its own API.
#include <windows.h>

#include <string>
#include <string_view>

#include "core/text/text_bytes.h"

namespace nimbrel {

// Converts in two passes, first to UTF-16 in the given code page and then to UTF-8. Each pass is
// sized first by a call with no output buffer. The length is passed explicitly, so no terminator
// is converted or counted. Empty input, or a sizing call that fails, gives an empty string.
std::string CodePageToUtf8(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int wide_length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), wide_length);
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr, nullptr);
  return text;
}

// Passing -1 treats text as zero-terminated, so the size includes the terminator. A size of 1 or
// less therefore means empty text or a failed call. For "abc" the size is 4, and the resize leaves
// 3 bytes.
std::string Utf8FromWide(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

}  // namespace nimbrel
