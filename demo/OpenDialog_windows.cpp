/*
 * Fills an OPENFILENAMEW from the public fields, then runs the system dialog or the chooser and
 * stores the full path of the file picked. Setup owns the filter and file buffers the structure
 * points into, so it must outlive the dialog call.
 */
#include "OpenDialog_windows.h"

#include <algorithm>

namespace spawnlink::demo {

namespace {

// Room for a long path (the system's limit for a file name given with \\?\).
constexpr std::size_t kFileChars = 32768;

}  // namespace

void TOpenDialog::MakeSetup(HWND Owner, Setup& Into) const {
  Into.filter = Filter;
  // The '|' separators become the NULs that end each entry, and the appended NULs end the list.
  std::replace(Into.filter.begin(), Into.filter.end(), L'|', L'\0');
  Into.filter.append(2, L'\0');
  Into.file.assign(kFileChars, L'\0');
  // A FileName too long for the buffer is cut, so at least one NUL always ends it.
  std::copy_n(FileName.begin(), std::min(FileName.size(), kFileChars - 1), Into.file.begin());
  OPENFILENAMEW& dialog = Into.dialog;
  dialog = OPENFILENAMEW{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Owner;
  dialog.lpstrFilter = Into.filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = Into.file.data();
  dialog.nMaxFile = static_cast<DWORD>(Into.file.size());
  dialog.lpstrDefExt = DefaultExt.c_str();
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
}

bool TOpenDialog::Execute(HWND Owner) {
  Setup setup;
  MakeSetup(Owner, setup);
  std::optional<std::wstring> chosen;
  if (choose_) {
    chosen = choose_(setup.dialog);
  } else if (GetOpenFileNameW(&setup.dialog)) {
    chosen = std::wstring(setup.file.data());
  }
  if (!chosen || chosen->empty()) return false;
  // The full name, whatever the chooser gave.
  const DWORD length = GetFullPathNameW(chosen->c_str(), 0, nullptr, nullptr);
  if (length > 0) {
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(chosen->c_str(), length, full.data(), nullptr);
    if (written > 0 && written < length) {
      full.resize(written);
      chosen = std::move(full);
    }
  }
  FileName = *chosen;
  return true;
}

}  // namespace spawnlink::demo
