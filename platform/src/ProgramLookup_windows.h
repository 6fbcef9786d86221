#pragma once
// Finding the program a command line names, on Windows, as on POSIX: never in the current folder
// unless the name says so. Windows only.
#include <string>
#include <system_error>

namespace spawnlink::os::detail {

// The program to run for `name`, the first word of a command line. A name with a folder in it
// (`.\prog`, `sub\prog`, `C:\x\prog`) is a path, a relative one taken from `working_folder` (the
// host's current folder when empty). A bare name is looked up beside the running executable,
// then in each absolute folder of `search_path` (the child's PATH; relative and empty entries,
// which would mean the current folder, are skipped). A name without an extension is tried with
// ".exe", then ".com". Only an existing file that is not a folder counts. Fails with
// ERROR_FILE_NOT_FOUND when nothing is found (std::errc::is_a_directory when a path names a
// folder), and with StartError::kBatchFileRefused when what is
// found is a batch file (.bat, .cmd).
std::error_code FindProgram(const std::wstring& name, const std::wstring& search_path,
                            const std::wstring& working_folder, std::wstring& path);

}  // namespace spawnlink::os::detail
