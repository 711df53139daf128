// A small file of the user's own replaced whole (platform/linux,
// platform/windows): written beside the old one under another name,
// flushed to the disk and renamed over it, so that a reader sees the old
// file or the new one, never half of one. Its folder is created when
// missing; only the user may read the file (mode 0600 on Linux; on Windows
// the user's own folder keeps it).
#pragma once

#include <string>
#include <string_view>

namespace nimbrel::remote {

// Empty when written, otherwise why not, naming the file.
std::string WritePrivateFile(const std::string& path, std::string_view contents);

}  // namespace nimbrel::remote
