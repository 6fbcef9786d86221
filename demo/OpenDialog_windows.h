#pragma once
// TOpenDialog: the window's file-open dialog, the system's (GetOpenFileNameW), set up from
// DefaultExt, FileName and Filter. A chooser can stand in for the dialog, so that a test picks a
// file without driving a modal window.
#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace spawnlink::demo {

class TOpenDialog {
 public:
  // What the user picked (a full file name), or nothing when the dialog was cancelled.
  using Chooser = std::function<std::optional<std::wstring>(const OPENFILENAMEW& Dialog)>;

  std::wstring DefaultExt = L"exe";
  std::wstring FileName = L"stdio.exe";
  // Entries as "description|patterns|description|patterns", patterns separated by ";".
  std::wstring Filter = L"アプリケーション(*.exe;*.com)|*.exe;*.com|すべてのファイル(*.*)|*.*";

  // Shows the dialog; true when the user confirmed a file, then in FileName with its full path.
  bool Execute(HWND Owner);
  void SetChooser(Chooser Choose) { choose_ = std::move(Choose); }

  // The dialog's set-up as Execute passes it: the filter as the system takes it (entries ended by
  // NUL, the list by one more), the file name buffer holding FileName.
  struct Setup {
    std::wstring filter;
    std::vector<wchar_t> file;
    OPENFILENAMEW dialog{};
  };
  // Valid as long as `Into` lives (it points into it).
  void MakeSetup(HWND Owner, Setup& Into) const;

 private:
  Chooser choose_;
};

}  // namespace spawnlink::demo
