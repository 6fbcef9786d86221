// Program lookup on Windows: beside the running executable, then along PATH (absolute folders
// only), with ".exe" or ".com" added to a name that has no extension.
#include "ProgramLookup_windows.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include <spawnlink/StartError.h>

#include "Win32Handles.h"

namespace spawnlink::os::detail {
namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// A path that does not depend on the current folder: "C:\..." or "\\server\..." (a rooted "\x"
// and a drive-relative "C:x" depend on the current drive or its folder, and count as relative).
bool IsAbsolute(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool HasFolder(std::wstring_view name) {
  return name.find_first_of(L"\\/:") != std::wstring_view::npos;
}

// The extension of the file name `name` ends with, dot included; empty when it has none.
std::wstring_view Extension(std::wstring_view name) {
  const std::size_t start = name.find_last_of(L"\\/:");
  const std::wstring_view file = start == std::wstring_view::npos ? name : name.substr(start + 1);
  const std::size_t dot = file.rfind(L'.');
  return dot == std::wstring_view::npos ? std::wstring_view() : file.substr(dot);
}

bool SameText(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The system drops trailing dots and spaces from a file name: "x.bat. " opens "x.bat".
bool IsBatchFile(std::wstring_view path) {
  while (!path.empty() && (path.back() == L'.' || path.back() == L' ')) path.remove_suffix(1);
  const std::wstring_view extension = Extension(path);
  return SameText(extension, L".bat") || SameText(extension, L".cmd");
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `candidate`, or with ".exe" or ".com" added when it has no extension, if such a file exists.
bool TryFile(const std::wstring& candidate, std::wstring& path) {
  std::vector<std::wstring> tries;
  if (Extension(candidate).empty()) {
    tries = {candidate + L".exe", candidate + L".com"};
  } else {
    tries = {candidate};
  }
  for (std::wstring& file : tries) {
    if (!IsFile(file)) continue;
    path = std::move(file);
    return true;
  }
  return false;
}

std::wstring InFolder(std::wstring folder, const std::wstring& name) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder.push_back(L'\\');
  return folder + name;
}

std::wstring ExecutableFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : buffer.substr(0, slash + 1);
}

std::wstring CurrentFolder() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

std::error_code Found(std::wstring& path, std::wstring found) {
  if (IsBatchFile(found)) return StartError::kBatchFileRefused;
  path = std::move(found);
  return {};
}

}  // namespace

std::error_code FindProgram(const std::wstring& name, const std::wstring& search_path,
                            const std::wstring& working_folder, std::wstring& path) {
  const std::error_code not_found = Win32Error(ERROR_FILE_NOT_FOUND);
  if (name.empty()) return not_found;
  std::wstring found;
  if (HasFolder(name)) {
    // A path; a relative one names a file of the child's folder.
    std::wstring candidate = name;
    if (!IsAbsolute(name)) {
      const std::wstring base = working_folder.empty() ? CurrentFolder() : working_folder;
      candidate = IsSeparator(name.front()) || (name.size() >= 2 && name[1] == L':')
                      ? name  // rooted or drive-relative: the system resolves it
                      : InFolder(base, name);
    }
    if (!TryFile(candidate, found)) {
      const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
      const bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return folder ? std::make_error_code(std::errc::is_a_directory) : not_found;
    }
    return Found(path, std::move(found));
  }
  const std::wstring beside = ExecutableFolder();
  if (!beside.empty() && TryFile(InFolder(beside, name), found))
    return Found(path, std::move(found));
  std::wstring_view search = search_path;
  while (!search.empty()) {
    const std::size_t semicolon = search.find(L';');
    std::wstring folder(search.substr(0, semicolon));
    search =
        semicolon == std::wstring_view::npos ? std::wstring_view() : search.substr(semicolon + 1);
    // A quoted entry ("C:\Program Files\x") is a folder too.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!IsAbsolute(folder)) continue;  // empty or relative: the current folder
    if (TryFile(InFolder(folder, name), found)) return Found(path, std::move(found));
  }
  return not_found;
}

}  // namespace spawnlink::os::detail
