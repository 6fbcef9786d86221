// Stream files on Windows: CreateFileW on the path in UTF-16, not inheritable (the start makes
// the handles it hands over inheritable for that start), shared as a log file must be. Appending
// asks for FILE_APPEND_DATA alone, so that the system puts every write at the end of the file.
// A file to write from empty is opened as it is and emptied by setting its end; a file is told
// apart by its volume's serial number and its file index (GetFileInformationByHandle).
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
      // Its attributes are read to tell its identity.
      access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      disposition = OPEN_ALWAYS;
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

std::error_code EmptyStreamFile(NativeHandle file) {
  // A device (NUL, a console) or a pipe holds nothing to empty.
  if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK) return {};
  FILE_END_OF_FILE_INFO end{};
  if (!::SetFileInformationByHandle(AsHandle(file), FileEndOfFileInfo, &end, sizeof end)) {
    return LastWin32Error();
  }
  return {};
}

FileIdentity IdentifyFile(NativeHandle file) {
  FileIdentity identity;
  if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK) return identity;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(AsHandle(file), &information)) return identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.known = true;
  identity.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

}  // namespace spawnlink::os
