#pragma once
/// @file
/// Run settings and event types of TSpawnlink, and the tables that translate the published
/// settings into what a run uses.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <spawnlink/Export.h>
#include <spawnlink/PriorityClass.h>
#include <spawnlink/String.h>
#include <spawnlink/ThreadPriority.h>

namespace spawnlink {

class TSpawnlink;

/// The child's priority (TSpawnlink::SetProcessPriority): each value stands for the entry of
/// PriorityClasses at its position.
enum class TProcessPriority : std::uint8_t { ppIdle, ppNormal, ppHigh, ppRealTime };

/// Priority class OR-ed into the child's creation flags, in enumeration order (not by value).
inline constexpr std::array<std::uint32_t, 4> PriorityClasses = {
    IdlePriorityClass, NormalPriorityClass, HighPriorityClass, RealtimePriorityClass};

/// Where the child's output is cut into lines (TSpawnlink::SetLineFeedChar): each value stands
/// for the entry of LineFeedChars at its position, and LFCharName gives its name. CRLFOrLF cuts
/// at LF like LF and also leaves out a CR right before that LF, so that a child ending its lines
/// with CR LF and one ending them with LF both give lines without a CR; a CR anywhere else
/// (also a last one that no LF follows before the child's end) stays in the line. AnyLineEnd
/// ends a line at every line end: LF, CR LF (counted once) and a lone CR, as a progress line
/// drawn over itself ends it. A CR that is the last byte read so far waits for what follows;
/// when nothing follows within TSpawnlink::LoneCRDelay (or the child ends), it ends the line by
/// itself (leCR). A LF that comes later right after that CR, with no byte between them, is the
/// rest of a CR LF split by the delay: it is dropped and ends no line of its own, so however
/// long a child pauses inside its CR LF, the line comes once and no empty line follows it; the
/// next line then starts a row of its own (TSpawnlink::CurrentLineInPlace is false for it).
enum class TLFChar : std::uint8_t { CRLF, LF, CR, LFLF, LFCR, CRLFOrLF, AnyLineEnd };

/// Separator at which the child's output is cut into lines. Input lines always end with CR LF.
/// CRLFOrLF and AnyLineEnd store LF's separator (and cut by their own rules).
inline constexpr std::array<const char*, 7> LineFeedChars = {"\r\n", "\n", "\r", "\n\n",
                                                             "\n\r", "\n", "\n"};

/// What ended a line being delivered (TSpawnlink::CurrentLineEnd).
enum class TLineEnd : std::uint8_t {
  leNone,       ///< no line is being delivered
  leLF,         ///< a LF
  leCRLF,       ///< a CR LF
  leCR,         ///< a CR (with AnyLineEnd: a lone CR, as a progress line drawn in place ends)
  leSeparator,  ///< the separator, when it is none of the above (LFLF, LFCR)
  leMaxLength,  ///< the line reached TSpawnlink::MaxLineLength
  leEnd,        ///< the child's end, with no line end after the last line
};

/// Code handed to OnError.
using TProcessError = std::uint8_t;
inline constexpr TProcessError peCreatePipe = 1;     ///< a pipe could not be made
inline constexpr TProcessError peCreateProcess = 2;  ///< the child could not be started
/// The run failed after its start (out of memory, a failed wait, a handler that threw): the child
/// was killed, and TSpawnlink::FatalException() holds the cause. OnExit follows with
/// RunFailedExitCode.
inline constexpr TProcessError peRunFailed = 3;

/// Exit code OnExit reports for a run that failed after its start (see peRunFailed). A child can
/// exit with the same code by itself (on Windows any 32-bit code can be an exit code), so the
/// code does not tell a failed run: TSpawnlink::LastExit().Reason (erRunFailed) does.
inline constexpr std::int32_t RunFailedExitCode = static_cast<std::int32_t>(0xE0000001);
/// Exit code OnExit reports for a child whose status was lost (on POSIX, a host that ignores
/// SIGCHLD or reaps every child itself; the host must leave SIGCHLD at its default for real exit
/// codes). As with RunFailedExitCode a child may exit with it too: LastExit().Reason (erUnknown)
/// is what tells.
inline constexpr std::int32_t UnknownExitCode = static_cast<std::int32_t>(0xE0000002);

/// Why the last run ended (TSpawnlink::LastExit): who or what ended it. How the child itself
/// ended (its status, the signal) is in the other fields of TExitInfo, whatever the reason.
enum class TExitReason : std::uint8_t {
  erNone,        ///< no run has ended since the last Execute
  erExited,      ///< the child exited by itself; TExitInfo::ExitStatus holds its status. Also a
                 ///< child that answered Terminate's request (with TerminateGrace) by exiting,
                 ///< and one whose exit came before the component's stop reached it
  erSignaled,    ///< a signal that the component did not send ended it (POSIX)
  erCrashed,     ///< it crashed: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP or SIGSYS on
                 ///< POSIX; on Windows an exit code that an unhandled exception leaves (access
                 ///< violation 0xC0000005, breakpoint 0x80000003, stack overflow, fast fail
                 ///< 0xC0000409 and the like), told from the code alone: a child that exits with
                 ///< such a value by itself reads as crashed too, while exit(-1) and Ctrl+C's
                 ///< 0xC000013A read as exits
  erTerminated,  ///< Terminate stopped it: the signal or termination sent ended it (exit code 0)
  /// The run's time-out (TSpawnlink::SetTimeout) stopped it (exit code 0): its stop reached the
  /// child while it ran, whatever the child then did. A child that answers the time-out's
  /// request (with TerminateGrace) by exiting keeps its status in TExitInfo::ExitStatus, one
  /// that a signal ended its signal in TExitInfo::Signal. Only a child whose end came first (its
  /// end seen before anything was sent, or, on POSIX, an exit status after nothing but SIGKILL;
  /// on Windows an exit code other than the termination's) reads as erExited.
  erTimedOut,
  /// The component was destroyed during the run, and the kill that its destruction sends ended
  /// the child (exit code 0). Seen in OnExit, which a destruction outside the component's own
  /// events fires inside the destructor.
  erDestroyed,
  erRunFailed,  ///< the run failed after its start (OnError with peRunFailed)
  erUnknown     ///< it ended, but its status was lost (see UnknownExitCode)
};

/// What the component did to stop the last run (TExitInfo::Stop), whether or not that stop is
/// what ended the child (TExitInfo::Reason tells that).
enum class TStopCause : std::uint8_t {
  scNone,       ///< nothing: the run ended without a stop
  scTerminate,  ///< Terminate was called during the run
  scTimeout,    ///< the run's time-out came before the child's end was seen
  scDestroyed,  ///< the component was destroyed during the run
};

/// How the last run ended, in more detail than the exit code OnExit reports.
struct TExitInfo {
  /// Why the run ended; erNone until a run has ended.
  TExitReason Reason = TExitReason::erNone;
  /// The status the child exited with, when it exited (also when it answered a stop by exiting,
  /// erTimedOut included); 0 when a signal ended it. On Windows: its exit code. OnExit's code is
  /// this status when the reason is erExited, and 0 for a run the component stopped
  /// (erTerminated, erTimedOut, erDestroyed).
  std::int32_t ExitStatus = 0;
  /// The number of the signal that ended the child (POSIX); 0 when none did.
  int Signal = 0;
  /// Whether the system wrote a core dump of the child (POSIX).
  bool CoreDumped = false;
  /// The status as the system reported it: on POSIX the wait status as waitpid encodes it, on
  /// Windows the process's exit code (an exception status for a crash).
  std::uint32_t RawStatus = 0;
  /// Whether the system told what the child cost (UserTime, SystemTime, PeakMemory); false for
  /// a child whose status was lost.
  bool UsageKnown = false;
  /// The CPU time the child spent in user mode (POSIX: with the descendants it waited for).
  std::chrono::microseconds UserTime{0};
  /// The CPU time the system spent for the child (POSIX: with the descendants it waited for).
  std::chrono::microseconds SystemTime{0};
  /// The child's peak memory in bytes: on POSIX its largest resident set (or that of a
  /// descendant it waited for), on Windows the most memory a process of its job committed; 0
  /// where the system does not keep it. Linux counts in the resident peak of the process whose
  /// memory started the program (the host's, up to the start), as it does for every program a
  /// process starts: in a host larger than its child the figure is the host's peak.
  std::uint64_t PeakMemory = 0;
  /// The first stop of the run (Terminate, the time-out, the destruction), also when the child
  /// ended by itself before or despite it: a child that answered Terminate by exiting reads as
  /// erExited with scTerminate here. scNone when nothing stopped it.
  TStopCause Stop = TStopCause::scNone;
};

/// OnExecute and OnTerminate: called with the component whose event it is.
using TProcessEvent = std::function<void(TSpawnlink& Director)>;
/// OnGetStdOut and OnGetErrOut: the child's process id and one line of its output, without the
/// separator.
using TProcessGetText = std::function<void(std::uint32_t ProcessID, const String& Text)>;
/// OnError: the component and the code of what failed (peCreatePipe, peCreateProcess,
/// peRunFailed).
using TProcessErrorEvent = std::function<void(TSpawnlink& Director, TProcessError ProcessError)>;
/// OnExit: the component and the run's exit code.
using TProcessExitEvent = std::function<void(TSpawnlink& Director, std::int32_t ExitCode)>;

}  // namespace spawnlink

namespace spawnlink {

/// The process priority a stored priority class reads back as: the last PriorityClasses entry
/// that equals it, or the default (ppNormal) when none does.
SPAWNLINK_API TProcessPriority ProcessPriorityOfClass(std::uint32_t PriorityClass) noexcept;
/// The separator setting a stored separator reads back as: the last LineFeedChars entry that
/// equals it, or the default (CRLF) when none does. CRLFOrLF shares its entry with LF and is
/// left out here (a stored "\n" reads back as LF); TSpawnlink keeps that setting apart.
SPAWNLINK_API TLFChar LFCharOfSeparator(const String& Separator) noexcept;

/// The name of a separator value as it is written: "CRLF", "LF", "CR", "LFLF", "LFCR",
/// "CRLFOrLF".
SPAWNLINK_API std::string_view LFCharName(TLFChar Value) noexcept;
/// The value a name gives (exactly as LFCharName writes it), or nothing for any other text.
SPAWNLINK_API std::optional<TLFChar> LFCharOfName(std::string_view Name) noexcept;

}  // namespace spawnlink
