#pragma once
/// @file
/// TRunSettings: how a run goes beyond its command line, separator, priorities and events, as one
/// value that a host keeps, copies and hands over whole (TSpawnlink::Settings, SetSettings).
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/Strings.h>

namespace spawnlink {

/// The settings of a run that TSpawnlink's own accessors (SetWorkingDirectory, SetTimeout ...)
/// read and write one by one; each field documents its accessor's meaning there. Execute takes a
/// copy of them, so changing them during a run applies to the next one (but for the terminal's
/// size, which SetSettings and SetTerminalSize give a running terminal at once).
struct TRunSettings {
  /// The child's working folder; empty: the host's (TSpawnlink::WorkingDirectory).
  String WorkingDirectory;
  /// Changes to the child's environment, in order: "NAME=VALUE" sets, "NAME" removes
  /// (TSpawnlink::Environment).
  TStringList Environment;
  /// Whether the environment starts from the host's (TSpawnlink::InheritEnvironment).
  bool InheritEnvironment = true;
  /// What SendLine appends to each line (TSpawnlink::InputLineEnd).
  TLFChar InputLineEnd = TLFChar::CRLF;
  /// The most input bytes that may wait for the child (TSpawnlink::InputQueueLimit).
  std::size_t InputQueueLimit = std::size_t{64} << 20;
  /// The longest line delivered; 0: no limit (TSpawnlink::MaxLineLength).
  std::size_t MaxLineLength = std::size_t{16} << 20;
  /// How long an unfinished line waits before OnGetPendingStdOut or OnGetPendingErrOut shows it;
  /// 0: never (TSpawnlink::PendingLineDelay).
  std::chrono::milliseconds PendingLineDelay{0};
  /// With AnyLineEnd, how long a last CR waits for a LF before it ends the line by itself
  /// (TSpawnlink::LoneCRDelay).
  std::chrono::milliseconds LoneCRDelay{50};
  /// How long a stop lets the child end by itself; 0: kills at once (TSpawnlink::TerminateGrace).
  std::chrono::milliseconds TerminateGrace{0};
  /// The longest a run may last; 0: no limit (TSpawnlink::Timeout).
  std::chrono::milliseconds Timeout{0};
  /// Whether standard error goes into standard output (TSpawnlink::MergeErrOut).
  bool MergeErrOut = false;
  /// The file the child reads as its standard input; empty: the input pipe
  /// (TSpawnlink::InputFile).
  String InputFile;
  /// The file the child's standard output goes into; empty: the output pipe
  /// (TSpawnlink::OutputFile).
  String OutputFile;
  /// Whether OutputFile is appended to instead of emptied (TSpawnlink::AppendOutput).
  bool AppendOutput = false;
  /// The file the child's standard error goes into; empty: the error pipe
  /// (TSpawnlink::ErrOutFile).
  String ErrOutFile;
  /// Whether ErrOutFile is appended to instead of emptied (TSpawnlink::AppendErrOut).
  bool AppendErrOut = false;
  /// Whether output is delivered in pieces as it is read instead of cut into lines
  /// (TSpawnlink::UncutOutput).
  bool UncutOutput = false;
  /// Whether the child dies with the host (TSpawnlink::KillOnHostExit).
  bool KillOnHostExit = true;
  /// Whether the child talks to a pseudo-terminal (TSpawnlink::Terminal).
  bool Terminal = false;
  /// The terminal's width in columns (TSpawnlink::TerminalColumns); at least 1 once applied.
  std::uint16_t TerminalColumns = 80;
  /// The terminal's height in rows (TSpawnlink::TerminalRows); at least 1 once applied.
  std::uint16_t TerminalRows = 24;

  /// Whether every field is the same.
  bool operator==(const TRunSettings&) const = default;
};

}  // namespace spawnlink
