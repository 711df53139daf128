// A private file replaced whole on Windows: a new file beside the old one,
// flushed, then moved over it with MoveFileEx, write-through
// (private_file.h). The path is in the system's code page, as the settings
// path is. The user's own folder (%APPDATA%) keeps others out.
#include "remote/private_file.h"

#include <windows.h>

#include "remote/platform/windows/system_error_text.h"

namespace nimbrel::remote {

namespace {

std::string Why(const std::string& what, DWORD error) { return what + ": " + SystemErrorText(error) + "."; }

}  // namespace

std::string WritePrivateFile(const std::string& path, std::string_view contents) {
  // The folder is the one below the user's own (%APPDATA%\Nimbrel).
  if (const auto slash = path.find_last_of("\\/"); slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    if (!::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return Why("cannot create the folder " + folder, ::GetLastError());
  }

  const std::string temporary = path + ".new";
  const HANDLE file =
      ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Why("cannot write " + temporary, ::GetLastError());
  DWORD written = 0;
  const bool ok = ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                  written == contents.size() && ::FlushFileBuffers(file);
  const DWORD failure = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileA(temporary.c_str());
    return Why("cannot write " + temporary, failure);
  }
  if (!::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moved = ::GetLastError();
    ::DeleteFileA(temporary.c_str());
    return Why("cannot replace " + path, moved);
  }
  return {};
}

}  // namespace nimbrel::remote
