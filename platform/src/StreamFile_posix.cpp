// Stream files on POSIX: open(2) with O_CLOEXEC and O_NOCTTY, O_NONBLOCK for the open alone;
// emptied with ftruncate(2), told apart by fstat(2)'s device and inode.
#include "StreamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace spawnlink::os {

std::error_code OpenStreamFile(const std::string& path, FileUse use, UniqueHandle& file) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (use) {
    case FileUse::kRead:
      flags |= O_RDONLY;
      break;
    case FileUse::kWrite:
      flags |= O_WRONLY | O_CREAT;
      break;
    case FileUse::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno, std::system_category()};
  UniqueHandle opened(fd);
  // The child shares the open file: it reads and writes as a program given a file by its shell
  // expects, blocking.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return {errno, std::system_category()};
  }
  file = std::move(opened);
  return {};
}

std::error_code EmptyStreamFile(NativeHandle file) {
  struct stat status {};
  if (::fstat(static_cast<int>(file), &status) != 0) return {errno, std::system_category()};
  // As O_TRUNC, which a FIFO, a device or a terminal ignores.
  if (!S_ISREG(status.st_mode)) return {};
  int result;
  do {
    result = ::ftruncate(static_cast<int>(file), 0);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {errno, std::system_category()};
  return {};
}

FileIdentity IdentifyFile(NativeHandle file) {
  FileIdentity identity;
  struct stat status {};
  if (::fstat(static_cast<int>(file), &status) != 0) return identity;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  return identity;
}

}  // namespace spawnlink::os
