#pragma once
/// @file
/// Why a command line could not be started before the system was even asked: errors of their own
/// category, with messages of their own ("unbalanced quote"); the system's errors keep theirs.
#include <system_error>

#include <spawnlink/Export.h>

namespace spawnlink {

/// A command line that cannot be started, found before the system is asked. The values convert
/// to std::error_code (in StartErrorCategory); each command-line error compares equal to
/// std::errc::invalid_argument, kTerminalUnavailable and kBatchFileRefused to
/// std::errc::not_supported.
enum class StartError {
  kEmptyCommandLine = 1,  ///< no program named
  kUnbalancedQuote,       ///< a quote opened and never closed, or a backslash at the very end
  kNulInCommandLine,      ///< a NUL byte, which would cut the line short
  kTerminalUnavailable,   ///< terminal mode was asked for where the system has no pseudo-terminal
  /// Windows: the program is a batch file (.bat, .cmd), which the system would run through
  /// cmd.exe, whose own parsing of the arguments could run other commands; start cmd.exe with
  /// the batch file and its arguments quoted for it instead.
  kBatchFileRefused,
  /// Windows: the command line, the working folder or the environment holds bytes that are not
  /// text in the active code page, so they cannot reach the child unchanged.
  kNotText,
  /// An environment entry holds a NUL byte, which would cut it short.
  kNulInEnvironment,
  /// Terminal mode gives the child's standard input and output to the terminal: an input or
  /// output file, or another run at either end, cannot take them too.
  kTerminalTakesStreams,
  /// The run that this one's output is to feed (TSpawnlink::SetOutputTo) is not running, or was
  /// not started to read from it, or another run already feeds it.
  kNoRunToFeed,
  /// A call that runs the main thread's queue itself (RunToEnd) was made inside an event or a
  /// queued call, where other components' events must not run.
  kInsideEvent,
  /// A one-call run (RunToEnd) was given input text and an input file for the child's standard
  /// input, which can take only one of them.
  kInputTextAndFile,
  /// POSIX: a child that is to die with its host (TSpawnlink::KillOnHostExit) could not register
  /// with the host-death guard without waiting: the guard takes no messages (it is stopped, by a
  /// debugger, SIGSTOP or a frozen cgroup). The start never waits for it; a later one may work.
  kHostGuardUnresponsive,
};

/// The category of StartError codes, named "spawnlink start", with the messages "empty command
/// line", "unbalanced quote", "NUL byte in the command line", "terminal mode is not available",
/// "batch files are not run directly: start cmd.exe /c with the file", "not text in the active
/// code page", "NUL byte in an environment entry", "terminal mode takes standard input and
/// output", "the run to feed is not waiting for this one", "called inside an event", "input
/// text and an input file given: the child's input takes one" and "the host-death guard takes
/// no messages". kHostGuardUnresponsive compares equal to
/// std::errc::resource_unavailable_try_again.
SPAWNLINK_API const std::error_category& StartErrorCategory() noexcept;

/// `error` as a std::error_code of StartErrorCategory; found by std::error_code's constructor.
inline std::error_code make_error_code(StartError error) noexcept {
  return {static_cast<int>(error), StartErrorCategory()};
}

/// Which of the child's standard streams a file was to be connected to.
enum class StreamFile { kInput, kOutput, kErrOut };

/// The category of a file that a start could not open for one of the child's streams
/// (TSpawnlink::SetInputFile, SetOutputFile, SetErrOutFile), named "spawnlink input file",
/// "spawnlink output file" or "spawnlink error file". As with a working folder, the values are
/// the system's own codes with the system's messages and conditions, and kStreamFileIsInput:
/// the category tells which file failed the start, the value why; TSpawnlink::LastErrorPath()
/// names the file.
SPAWNLINK_API const std::error_category& StreamFileErrorCategory(StreamFile Which) noexcept;

/// The value of an output or error file's StreamFileErrorCategory error when that file is the
/// input file (the same file under any name) and is not appended to: emptied for the output, it
/// would be lost before the child reads it. Its message is "the input file too: it would be
/// emptied before the child reads it"; it compares equal to std::errc::invalid_argument. No
/// system code is negative.
inline constexpr int kStreamFileIsInput = -1;

/// Whether `error` is a stream's file that failed the start (StreamFileErrorCategory), and if so
/// whose.
SPAWNLINK_API bool IsStreamFileError(const std::error_code& error, StreamFile Which) noexcept;

/// The category of a working folder that the child cannot be started in (it does not exist, is
/// not a folder, or may not be entered), named "spawnlink working folder". Its values are the
/// system's own error codes (errno on POSIX, a Win32 error on Windows), with the system's
/// messages, and compare equal to the system's conditions (`std::errc::no_such_file_or_directory`
/// and the like): the category tells that the folder failed the start, the value why.
SPAWNLINK_API const std::error_category& WorkingDirectoryErrorCategory() noexcept;

/// Whether `error` is a working folder that failed the start (WorkingDirectoryErrorCategory).
inline bool IsWorkingDirectoryError(const std::error_code& error) noexcept {
  return error.category() == WorkingDirectoryErrorCategory();
}

}  // namespace spawnlink

/// @cond
template <>
struct std::is_error_code_enum<spawnlink::StartError> : std::true_type {};
/// @endcond
