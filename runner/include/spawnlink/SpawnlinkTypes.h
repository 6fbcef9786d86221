#pragma once
// Run settings and event types of TSpawnlink, and the tables that translate the published
// settings into what a run uses.
#include <array>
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

enum class TProcessPriority : std::uint8_t { ppIdle, ppNormal, ppHigh, ppRealTime };

// Priority class OR-ed into the child's creation flags, in enumeration order (not by value).
inline constexpr std::array<std::uint32_t, 4> PriorityClasses = {
    IdlePriorityClass, NormalPriorityClass, HighPriorityClass, RealtimePriorityClass};

enum class TLFChar : std::uint8_t { CRLF, LF, CR, LFLF, LFCR };

// Separator at which the child's output is cut into lines. Input lines always end with CR LF.
inline constexpr std::array<const char*, 5> LineFeedChars = {"\r\n", "\n", "\r", "\n\n", "\n\r"};

// Code handed to OnError.
using TProcessError = std::uint8_t;
inline constexpr TProcessError peCreatePipe = 1;     // a pipe could not be made
inline constexpr TProcessError peCreateProcess = 2;  // the child could not be started
// The run failed after its start (out of memory, a failed wait, a handler that threw): the child
// was killed, and TSpawnlink::FatalException() holds the cause. OnExit follows with
// RunFailedExitCode.
inline constexpr TProcessError peRunFailed = 3;

// Exit codes that no child reports by itself through OnExit: a run that failed after its start
// (see peRunFailed), and a child whose status was lost (on POSIX, a host that ignores SIGCHLD or
// reaps every child itself; the host must leave SIGCHLD at its default for real exit codes).
inline constexpr std::int32_t RunFailedExitCode = static_cast<std::int32_t>(0xE0000001);
inline constexpr std::int32_t UnknownExitCode = static_cast<std::int32_t>(0xE0000002);

using TProcessEvent = std::function<void(TSpawnlink& Director)>;
using TProcessGetText = std::function<void(std::uint32_t ProcessID, const String& Text)>;
using TProcessErrorEvent = std::function<void(TSpawnlink& Director, TProcessError ProcessError)>;
using TProcessExitEvent = std::function<void(TSpawnlink& Director, std::int32_t ExitCode)>;

}  // namespace spawnlink

namespace spawnlink {

// The setting a stored value reads back as: the last table entry that equals it, or the default
// (ppNormal, CRLF) when none does.
SPAWNLINK_API TProcessPriority ProcessPriorityOfClass(std::uint32_t PriorityClass) noexcept;
SPAWNLINK_API TLFChar LFCharOfSeparator(const String& Separator) noexcept;

// The name of a separator value as it is written: "CRLF", "LF", "CR", "LFLF", "LFCR".
SPAWNLINK_API std::string_view LFCharName(TLFChar Value) noexcept;
// The value a name gives (exactly as LFCharName writes it), or nothing for any other text.
SPAWNLINK_API std::optional<TLFChar> LFCharOfName(std::string_view Name) noexcept;

}  // namespace spawnlink
