// Program lookup on POSIX: beside the running executable, then along PATH (absolute folders only).
#include "ProgramLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace spawnlink::os::detail {
namespace {

bool IsRunnable(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string ExecutableFolder() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  std::string_view exe(buffer, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(exe.substr(0, slash + 1));
}

bool TryFolder(std::string_view folder, const std::string& name, std::string& path) {
  std::string candidate(folder);
  if (candidate.back() != '/') candidate.push_back('/');
  candidate += name;
  if (!IsRunnable(candidate)) return false;
  path = std::move(candidate);
  return true;
}

}  // namespace

std::error_code FindProgram(const std::string& name, const std::string* search_path,
                            std::string& path) {
  if (name.find('/') != std::string::npos) {
    // The system refuses a folder as it refuses a file it may not execute (EACCES): said here
    // as what it is. Any other fault of the path is the system's to report at the start.
    struct stat info;
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return std::error_code(EISDIR, std::system_category());
    }
    path = name;
    return {};
  }
  const std::error_code not_found(ENOENT, std::system_category());
  if (name.empty()) return not_found;

  std::string beside = ExecutableFolder();
  if (!beside.empty() && TryFolder(beside, name, path)) return {};

  std::string_view search =
      search_path != nullptr ? std::string_view(*search_path) : std::string_view("/usr/bin:/bin");
  while (!search.empty()) {
    std::size_t colon = search.find(':');
    std::string_view folder = search.substr(0, colon);
    search = colon == std::string_view::npos ? std::string_view() : search.substr(colon + 1);
    // Empty and relative entries would mean the current folder: skipped.
    if (folder.empty() || folder.front() != '/') continue;
    if (TryFolder(folder, name, path)) return {};
  }
  return not_found;
}

}  // namespace spawnlink::os::detail
