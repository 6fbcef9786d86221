// Stream files on Windows: CreateFileW on the path in UTF-16, not inheritable (the start makes
// the handles it hands over inheritable for that start), shared as a log file must be. Appending
// asks for FILE_APPEND_DATA alone, so that the system puts every write at the end of the file.
#include "StreamFile.h"

#include <spawnlink/StartError.h>

#include "WideText_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {

std::error_code OpenStreamFile(const std::string& path, FileUse use, UniqueHandle& file) {
  const auto wide = ToWide(path);
  if (!wide) return StartError::kNotText;
  if (wide->empty()) return Win32Error(ERROR_PATH_NOT_FOUND);
  DWORD access = 0;
  DWORD disposition = 0;
  switch (use) {
    case FileUse::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileUse::kWrite:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileUse::kAppend:
      access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE opened =
      ::CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastWin32Error();
  file.reset(AsNative(opened));
  return {};
}

}  // namespace spawnlink::os
