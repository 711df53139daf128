// A private file replaced whole on Linux: a new file of mode 0600 in the
// same folder, fsync, rename over the old one, fsync of the folder
// (private_file.h).
#include "remote/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nimbrel::remote {

namespace {

// Joins the failed step with the system's text for the error, e.g. "cannot write in /etc:
// Permission denied."
std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error) + "."; }

}  // namespace

std::string WritePrivateFile(const std::string& path, std::string_view contents) {
  const std::filesystem::path target(path);
  // A bare name such as "broker.conf" has an empty parent, so the current folder is used for both
  // the temporary file and the folder sync at the end.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the folder " + folder.string() + ": " + error.message() + ".";

  // The temporary name is the target plus a suffix, so the file sits in the same folder and the
  // rename stays on one file system; mkstemp replaces the X characters in place.
  std::string temporary = path + ".XXXXXX";
  const int file = ::mkstemp(temporary.data());
  if (file < 0) return Why("cannot write in " + folder.string(), errno);
  const auto fail = [&](const std::string& what) {
    // errno is saved first, because close and unlink may overwrite it.
    const int saved = errno;
    ::close(file);
    ::unlink(temporary.c_str());
    return Why(what, saved);
  };
  if (::fchmod(file, 0600) != 0) return fail("cannot make " + temporary + " private");
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t written = ::write(file, contents.data() + done, contents.size() - done);
    // A write cut short by a signal is tried again; a return of zero counts as a failure, so the
    // loop cannot spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail("cannot write " + temporary);
    done += static_cast<std::size_t>(written);
  }
  // The data is on the disk before the rename, so after a crash the path never names an empty or
  // partial file.
  if (::fsync(file) != 0) return fail("cannot write " + temporary);
  // close can report a deferred write error, so its result counts too; the fail lambda is not
  // reused here because it would close the file a second time.
  if (::close(file) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return Why("cannot write " + temporary, saved);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return Why("cannot replace " + path, saved);
  }
  // The rename itself reaches the disk with the folder.
  if (const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  // An empty string means written; a failed folder sync is not reported.
  return {};
}

}  // namespace nimbrel::remote
