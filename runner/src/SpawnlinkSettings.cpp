// TSpawnlink's accessors: its settings, sinks, events and what it keeps of the last run.
#include <algorithm>
#include <cstddef>

#include <spawnlink/Spawnlink.h>

#include "SpawnlinkPrivate.h"

namespace spawnlink {

// Stored as given; nothing here checks it against the line-feed choice that GetLineFeedChar reads,
// which is kept apart from it.
TLFChar TSpawnlink::InputLineEnd() const noexcept {
  return d->Settings.InputLineEnd;
}
void TSpawnlink::SetInputLineEnd(TLFChar Value) noexcept {
  d->Settings.InputLineEnd = Value;
}
std::size_t TSpawnlink::InputQueueLimit() const noexcept {
  return d->Settings.InputQueueLimit;
}
// Stored as given; this setter gives no meaning of its own to 0.
void TSpawnlink::SetInputQueueLimit(std::size_t Bytes) noexcept {
  d->Settings.InputQueueLimit = Bytes;
}

// Only the pointer is kept, as given, and nullptr clears the sink; SetOutputLines sets both sinks
// through these two setters, so a nullptr for either one clears that one.
void TSpawnlink::SetStdOutLines(TStrings* Lines) noexcept {
  d->StdOutLines = Lines;
}
void TSpawnlink::SetErrOutLines(TStrings* Lines) noexcept {
  d->ErrOutLines = Lines;
}
void TSpawnlink::SetOutputLines(TStrings* StdOutLines, TStrings* ErrOutLines) noexcept {
  SetStdOutLines(StdOutLines);
  SetErrOutLines(ErrOutLines);
}

const TRunSettings& TSpawnlink::Settings() const noexcept {
  return d->Settings;
}
// Replaces the whole settings block, then passes its size through SetTerminalSize so that a column
// or row count of 0 is stored as 1 and a running terminal is resized; the copy alone would keep
// the 0. The command line, option, priorities and line-feed choice live outside this block and are
// left as they were.
void TSpawnlink::SetSettings(const TRunSettings& Value) {
  d->Settings = Value;
  SetTerminalSize(Value.TerminalColumns, Value.TerminalRows);
}

const String& TSpawnlink::CommandLine() const noexcept {
  return d->CommandLine;
}
void TSpawnlink::SetCommandLine(const String& Value) {
  d->CommandLine = Value;
}
const String& TSpawnlink::Option() const noexcept {
  return d->Option;
}
void TSpawnlink::SetOption(const String& Value) {
  d->Option = Value;
}
const String& TSpawnlink::WorkingDirectory() const noexcept {
  return d->Settings.WorkingDirectory;
}
void TSpawnlink::SetWorkingDirectory(const String& Value) {
  d->Settings.WorkingDirectory = Value;
}
// A writable reference into the settings block: edits apply directly, and a later SetSettings
// replaces them with the new block's list.
TStringList& TSpawnlink::Environment() noexcept {
  return d->Settings.Environment;
}
bool TSpawnlink::InheritEnvironment() const noexcept {
  return d->Settings.InheritEnvironment;
}
void TSpawnlink::SetInheritEnvironment(bool Value) noexcept {
  d->Settings.InheritEnvironment = Value;
}

// The priority is kept as its class value and mapped back here, so a class value not found in
// PriorityClasses reads back as ppNormal.
TProcessPriority TSpawnlink::GetProcessPriority() const noexcept {
  return ProcessPriorityOfClass(d->PriorityClass);
}
void TSpawnlink::SetProcessPriority(TProcessPriority Value) noexcept {
  // The enum's position picks the class value from PriorityClasses.
  d->PriorityClass = PriorityClasses[static_cast<std::size_t>(Value)];
}
TThreadPriority TSpawnlink::ThreadPriority() const noexcept {
  return d->ThreadPriority;
}
void TSpawnlink::SetThreadPriority(TThreadPriority Value) noexcept {
  d->ThreadPriority = Value;
}

// Three stored values give the result, tested in this order: AnyLineEnd sets both DropCR and
// LoneCR, so LoneCR is checked first; CRLFOrLF sets only DropCR; every other choice is read back
// from its separator bytes. For example SetLineFeedChar(CRLFOrLF) stores LineFeedChars[5] with
// DropCR true and LoneCR false, and this returns CRLFOrLF.
TLFChar TSpawnlink::GetLineFeedChar() const noexcept {
  if (d->LoneCR) return TLFChar::AnyLineEnd;
  return d->DropCR ? TLFChar::CRLFOrLF : LFCharOfSeparator(d->LineFeed);
}
void TSpawnlink::SetLineFeedChar(TLFChar Value) {
  // The separator comes from LineFeedChars at the enum's position; DropCR and LoneCR carry what
  // those bytes alone cannot tell apart.
  d->LineFeed = LineFeedChars[static_cast<std::size_t>(Value)];
  d->DropCR = Value == TLFChar::CRLFOrLF || Value == TLFChar::AnyLineEnd;
  d->LoneCR = Value == TLFChar::AnyLineEnd;
}
std::chrono::milliseconds TSpawnlink::LoneCRDelay() const noexcept {
  return d->Settings.LoneCRDelay;
}
void TSpawnlink::SetLoneCRDelay(std::chrono::milliseconds Value) noexcept {
  // A negative delay is stored as 0: -5 ms becomes 0 ms.
  d->Settings.LoneCRDelay = std::max(Value, std::chrono::milliseconds(0));
}
std::chrono::milliseconds TSpawnlink::PendingLineDelay() const noexcept {
  return d->Settings.PendingLineDelay;
}
void TSpawnlink::SetPendingLineDelay(std::chrono::milliseconds Value) noexcept {
  // Clamped the same way as LoneCRDelay.
  d->Settings.PendingLineDelay = std::max(Value, std::chrono::milliseconds(0));
}

std::size_t TSpawnlink::MaxLineLength() const noexcept {
  return d->Settings.MaxLineLength;
}
void TSpawnlink::SetMaxLineLength(std::size_t Value) noexcept {
  d->Settings.MaxLineLength = Value;
}
std::chrono::milliseconds TSpawnlink::TerminateGrace() const noexcept {
  return d->Settings.TerminateGrace;
}
// Unlike the two delays above, the grace and the time-out are stored as given, negative values
// included.
void TSpawnlink::SetTerminateGrace(std::chrono::milliseconds Value) noexcept {
  d->Settings.TerminateGrace = Value;
}
std::chrono::milliseconds TSpawnlink::Timeout() const noexcept {
  return d->Settings.Timeout;
}
void TSpawnlink::SetTimeout(std::chrono::milliseconds Value) noexcept {
  d->Settings.Timeout = Value;
}
const String& TSpawnlink::InputFile() const noexcept {
  return d->Settings.InputFile;
}
void TSpawnlink::SetInputFile(const String& Path) {
  d->Settings.InputFile = Path;
}
const String& TSpawnlink::OutputFile() const noexcept {
  return d->Settings.OutputFile;
}
bool TSpawnlink::AppendOutput() const noexcept {
  return d->Settings.AppendOutput;
}
// The path and the append flag are set together, so a new path never keeps the previous flag.
void TSpawnlink::SetOutputFile(const String& Path, bool Append) {
  d->Settings.OutputFile = Path;
  d->Settings.AppendOutput = Append;
}
const String& TSpawnlink::ErrOutFile() const noexcept {
  return d->Settings.ErrOutFile;
}
bool TSpawnlink::AppendErrOut() const noexcept {
  return d->Settings.AppendErrOut;
}
void TSpawnlink::SetErrOutFile(const String& Path, bool Append) {
  d->Settings.ErrOutFile = Path;
  d->Settings.AppendErrOut = Append;
}
bool TSpawnlink::UncutOutput() const noexcept {
  return d->Settings.UncutOutput;
}
void TSpawnlink::SetUncutOutput(bool Value) noexcept {
  d->Settings.UncutOutput = Value;
}

// Links this component's output to the receiver's feed, or unlinks it when Receiver is nullptr.
// Senders on each feed counts the components linked to it: relinking to the feed already held
// returns early, so calling SetOutputTo(B) twice raises B's count only once. Any other change
// lowers the old feed's count before raising the new one's.
void TSpawnlink::SetOutputTo(TSpawnlink* Receiver) {
  std::shared_ptr<TRunFeed> link = Receiver != nullptr ? Receiver->d->Feed() : nullptr;
  if (link == d->OutputTo) return;
  if (d->OutputTo) --d->OutputTo->Senders;
  d->OutputTo = std::move(link);
  if (d->OutputTo) ++d->OutputTo->Senders;
}
// Read back through the feed's Receiver rather than through a pointer kept here.
TSpawnlink* TSpawnlink::OutputTo() const noexcept {
  return d->OutputTo ? d->OutputTo->Receiver : nullptr;
}

bool TSpawnlink::MergeErrOut() const noexcept {
  return d->Settings.MergeErrOut;
}
void TSpawnlink::SetMergeErrOut(bool Value) noexcept {
  d->Settings.MergeErrOut = Value;
}
bool TSpawnlink::KillOnHostExit() const noexcept {
  return d->Settings.KillOnHostExit;
}
void TSpawnlink::SetKillOnHostExit(bool Value) noexcept {
  d->Settings.KillOnHostExit = Value;
}

bool TSpawnlink::Terminal() const noexcept {
  return d->Settings.Terminal;
}
void TSpawnlink::SetTerminal(bool Value) noexcept {
  d->Settings.Terminal = Value;
}
std::uint16_t TSpawnlink::TerminalColumns() const noexcept {
  return d->Settings.TerminalColumns;
}
std::uint16_t TSpawnlink::TerminalRows() const noexcept {
  return d->Settings.TerminalRows;
}
// Each dimension is at least 1, so a size of 0 by 0 is stored as 1 by 1. The terminal is resized
// only while a run is under way and has one; otherwise the new size is only stored.
void TSpawnlink::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
  d->Settings.TerminalColumns = std::max<std::uint16_t>(Columns, 1);
  d->Settings.TerminalRows = std::max<std::uint16_t>(Rows, 1);
  // A failed resize leaves the terminal as it was; the child goes on.
  if (d->Running() && d->Terminal) {
    (void)d->Terminal->Resize({d->Settings.TerminalColumns, d->Settings.TerminalRows});
  }
}

// LastExit and LastErrorPath return references to the kept values, while LastError and
// FatalException return copies.
const TExitInfo& TSpawnlink::LastExit() const noexcept {
  return d->LastExit;
}
std::error_code TSpawnlink::LastError() const noexcept {
  return d->LastError;
}
const String& TSpawnlink::LastErrorPath() const noexcept {
  return d->LastErrorPath;
}
std::exception_ptr TSpawnlink::FatalException() const noexcept {
  return d->FatalException;
}

const TProcessEvent& TSpawnlink::OnExecute() const noexcept {
  return d->OnExecute;
}
// Each handler is moved in and replaces the one before; an empty handler replaces it too.
void TSpawnlink::SetOnExecute(TProcessEvent Handler) {
  d->OnExecute = std::move(Handler);
}
const TProcessExitEvent& TSpawnlink::OnExit() const noexcept {
  return d->OnExit;
}
void TSpawnlink::SetOnExit(TProcessExitEvent Handler) {
  d->OnExit = std::move(Handler);
}
const TProcessErrorEvent& TSpawnlink::OnError() const noexcept {
  return d->OnError;
}
void TSpawnlink::SetOnError(TProcessErrorEvent Handler) {
  d->OnError = std::move(Handler);
}
const TProcessEvent& TSpawnlink::OnTerminate() const noexcept {
  return d->OnTerminate;
}
void TSpawnlink::SetOnTerminate(TProcessEvent Handler) {
  d->OnTerminate = std::move(Handler);
}
const TProcessGetText& TSpawnlink::OnGetStdOut() const noexcept {
  return d->OnGetStdOut;
}
void TSpawnlink::SetOnGetStdOut(TProcessGetText Handler) {
  d->OnGetStdOut = std::move(Handler);
}
const TProcessGetText& TSpawnlink::OnGetErrOut() const noexcept {
  return d->OnGetErrOut;
}
void TSpawnlink::SetOnGetErrOut(TProcessGetText Handler) {
  d->OnGetErrOut = std::move(Handler);
}
const TProcessGetText& TSpawnlink::OnGetPendingStdOut() const noexcept {
  return d->OnGetPendingStdOut;
}
void TSpawnlink::SetOnGetPendingStdOut(TProcessGetText Handler) {
  d->OnGetPendingStdOut = std::move(Handler);
}
const TProcessGetText& TSpawnlink::OnGetPendingErrOut() const noexcept {
  return d->OnGetPendingErrOut;
}
void TSpawnlink::SetOnGetPendingErrOut(TProcessGetText Handler) {
  d->OnGetPendingErrOut = std::move(Handler);
}
TLineEnd TSpawnlink::CurrentLineEnd() const noexcept {
  return d->CurrentLineEnd;
}

bool TSpawnlink::CurrentLineInPlace() const noexcept {
  return d->CurrentLineInPlace;
}

}  // namespace spawnlink
