#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/StartError.h>

#include "ChildInput.h"
#include "Engine.h"
#include "Pipe.h"
#include "Process.h"
#include "ProcessThread.h"
#include "RunPlan.h"
#include "Terminal.h"

namespace spawnlink {

namespace {

// The error code an exception carries, if any.
std::error_code ErrorOf(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& error) {
    return error.code();
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  } catch (...) {
  }
  return {};
}

// How a run ended, from what the system reported and what the worker did.
TExitInfo ExitInfoOf(const os::ExitDetail& detail, TStopSchedule::Cause cause, bool failed) {
  TExitInfo info;
  info.ExitStatus = detail.exited ? detail.status : 0;
  info.Signal = detail.signal;
  info.CoreDumped = detail.core_dumped;
  info.RawStatus = detail.raw;
  if (failed) {
    info.Reason = TExitReason::erRunFailed;
  } else if (cause != TStopSchedule::Cause::kNone && detail.ended_by_stop) {
    // Ended by the worker's stop. A child whose own exit crossed the stop, or that answered a
    // request by exiting, is reported as it exited, with its own code.
    info.Reason = cause == TStopSchedule::Cause::kTimedOut ? TExitReason::erTimedOut
                                                           : TExitReason::erTerminated;
  } else if (!detail.known) {
    info.Reason = TExitReason::erUnknown;
  } else if (detail.crashed) {
    info.Reason = TExitReason::erCrashed;
  } else if (detail.exited) {
    info.Reason = TExitReason::erExited;
  } else {
    info.Reason = TExitReason::erSignaled;
  }
  return info;
}

}  // namespace

TSpawnlink::TSpawnlink(TComponent* AOwner) : TComponent(AOwner) {}

TSpawnlink::~TSpawnlink() {
  FDestroying = true;
  if (FIsRunning) {
    FhProcess->Kill(0);
    if (FEventDepth > 0) {
      // Inside one of our own events the run cannot end here: its worker waits for that event.
      AbandonRun();
    } else {
      // The worker's last deliveries and the end of the run (OnExit included) run in here. What
      // a handler throws meanwhile has nowhere to go from a destructor.
      while (FIsRunning) {
        try {
          CheckSynchronize(std::chrono::milliseconds(1000));
        } catch (...) {
        }
      }
    }
  }
  *FAlive = false;
}

TProcessPriority TSpawnlink::GetProcessPriority() const noexcept {
  return ProcessPriorityOfClass(FPriorityClass);
}

void TSpawnlink::SetProcessPriority(TProcessPriority Value) noexcept {
  FPriorityClass = PriorityClasses[static_cast<std::size_t>(Value)];
}

TLFChar TSpawnlink::GetLineFeedChar() const noexcept {
  return FDropCR ? TLFChar::CRLFOrLF : LFCharOfSeparator(FLineFeed);
}

void TSpawnlink::SetLineFeedChar(TLFChar Value) {
  FLineFeed = LineFeedChars[static_cast<std::size_t>(Value)];
  FDropCR = Value == TLFChar::CRLFOrLF;
}

std::uint32_t TSpawnlink::hProcess() const noexcept {
  return FIsRunning && FhProcess ? static_cast<std::uint32_t>(FhProcess->native()) : 0;
}

bool TSpawnlink::Execute() {
  if (FDestroying || FInExecute) return false;
  const std::shared_ptr<bool> alive = FAlive;
  // Undone on every way out, unless a handler destroyed us.
  struct Attempt {
    TSpawnlink& link;
    const std::shared_ptr<bool>& alive;
    ~Attempt() {
      if (!*alive) return;
      link.FInExecute = false;
      link.FStarting = false;
      link.FInput.reset();  // input sent for a child that did not start
    }
  } attempt{*this, alive};
  FInExecute = true;
  FStarting = !FIsRunning;
  if (FStarting) {
    // The run's input queue: what OnExecute sends waits there for the child.
    FInput = std::make_unique<TChildInput>(FSettings.InputQueueLimit);
    FTerminalLineBytes = 0;
  }
  DoExecute();
  if (!*alive) return false;
  FStarting = false;
  if (FIsRunning) return false;
  FFatalException = nullptr;
  FLastError.clear();
  FLastExit = TExitInfo{};
  // The run's settings, taken once: from here on the run is built from its plan alone.
  FPlan = std::make_unique<TRunPlan>(MakePlan());
  if (!StartProcess()) {
    if (*alive) FPlan.reset();
    return false;
  }
  FTerminateFired = false;
  try {
    // The engine of the run's priority, shared with every run of that priority in the host; the
    // component keeps it while it lives, so that its next run finds it. A priority the system
    // refuses leaves the engine's thread at the closest one allowed.
    const TThreadPriority priority = FPlan->ThreadPriority;
    if (!FEngine || FEnginePriority != priority) {
      FEngine = TEngine::Get(priority);
      FEnginePriority = priority;
    }
    FThread = std::make_unique<TProcessThread>(*this, *FPlan, FhProcess, FhTerminal,
                                               std::move(*FPipes), std::move(FInput), FEngine);
    FPipes.reset();
    FEngine->Add(*FThread);
  } catch (...) {
    // Without a worker nobody would ever watch the child: end it and stay idle. The start has
    // failed like any other: OnError says so and LastError why (no thread to be had, no memory).
    const std::error_code cause = ErrorOf(std::current_exception());
    FhProcess->Kill(0);
    FThread.reset();
    ReleaseRun();
    FLastError = cause ? cause : std::make_error_code(std::errc::resource_unavailable_try_again);
    DoError(peCreateProcess);
    return false;
  }
  return true;
}

void TSpawnlink::Terminate() {
  if (!FIsRunning || !FThread) return;
  FThread->RequestStop();
  FireTerminateOnce();
}

void TSpawnlink::RunTimedOut() {
  if (FIsRunning) FireTerminateOnce();
}

void TSpawnlink::FireTerminateOnce() {
  if (FTerminateFired) return;
  FTerminateFired = true;
  if (FOnTerminate) {
    EventScope scope(*this);
    FOnTerminate(*this);
  }
}

TRunPlan TSpawnlink::MakePlan() const {
  TRunPlan plan;
  plan.CommandLine = FCommandLine + " " + FOption;
  plan.PriorityClass = FPriorityClass;
  plan.ThreadPriority = FThreadPriority;
  plan.Separator = FLineFeed;
  plan.DropCR = FDropCR;
  plan.InputLineEnd = InputLineEndBytes();
  plan.Settings = FSettings;
  return plan;
}

const char* TSpawnlink::InputLineEndBytes() const noexcept {
  if (FSettings.Terminal && FSettings.InputLineEnd == TLFChar::CRLF) return "\r";
  return LineFeedChars[static_cast<std::size_t>(FSettings.InputLineEnd)];
}

void TSpawnlink::SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows) {
  FSettings.TerminalColumns = std::max<std::uint16_t>(Columns, 1);
  FSettings.TerminalRows = std::max<std::uint16_t>(Rows, 1);
  // A failed resize leaves the terminal as it was; the child goes on.
  if (FIsRunning && FhTerminal) {
    (void)FhTerminal->Resize({FSettings.TerminalColumns, FSettings.TerminalRows});
  }
}

void TSpawnlink::SetSettings(const TRunSettings& Value) {
  FSettings = Value;
  SetTerminalSize(Value.TerminalColumns, Value.TerminalRows);
}

bool TSpawnlink::SendLine(const String& Text) {
  return SendInput(Text, true);
}

bool TSpawnlink::SendText(const String& Text) {
  return SendInput(Text, false);
}

bool TSpawnlink::SendInput(const String& Text, bool AppendLineEnd) {
  if (!FStarting && (!FIsRunning || !FThread)) return false;
  // The line end of the run under way is the one it started with.
  const String line_end = !AppendLineEnd ? String()
                          : FStarting    ? String(InputLineEndBytes())
                                         : FThread->InputLineEnd();
  const std::size_t line_bytes = FTerminalLineBytes;
  if (!TerminalTakes(Text, line_end)) return false;
  TChildInput& input = FStarting ? *FInput : FThread->Input();
  const bool queued = input.Add(Text, line_end);
  if (!queued) FTerminalLineBytes = line_bytes;
  return queued;
}

bool TSpawnlink::TerminalTakes(const String& Text, const String& LineEnd) {
  // Before the start the terminal to be made counts; during a run, the run's own.
  if (FStarting ? !FSettings.Terminal : !FhTerminal) return true;
  const os::TerminalInput input =
      FStarting ? os::Terminal::InitialInput() : FhTerminal->CurrentInput();
  std::size_t line_bytes = FTerminalLineBytes;
  for (const std::string_view part : {std::string_view(Text), std::string_view(LineEnd)}) {
    for (const char c : part) {
      if (input.line_end[static_cast<unsigned char>(c)]) {
        line_bytes = 0;
      } else if (++line_bytes > os::TerminalInput::kMaxLine && input.canonical) {
        return false;
      }
    }
  }
  // Outside canonical mode the child takes what comes as it comes: no line is being assembled.
  FTerminalLineBytes = input.canonical ? line_bytes : 0;
  return true;
}

bool TSpawnlink::CloseInput() {
  if (FStarting) return FInput->Close();
  if (!FIsRunning || !FThread) return false;
  return FThread->Input().Close();
}

bool TSpawnlink::StartProcess() {
  if (FIsRunning) return false;
  // Called on its own (a derived component), it starts from the settings as they are.
  if (!FPlan) FPlan = std::make_unique<TRunPlan>(MakePlan());
  const TRunPlan& plan = *FPlan;
  const TRunSettings& settings = plan.Settings;

  os::Pipe output, error, input;
  std::shared_ptr<os::Terminal> terminal;
  std::error_code failed;
  if (settings.Terminal) {
    // Standard input and output are the terminal: our end of it is read and written through
    // handles of their own.
    std::unique_ptr<os::Terminal> made;
    failed = os::Terminal::Create({settings.TerminalColumns, settings.TerminalRows}, made);
    if (failed == StartError::kTerminalUnavailable) {
      FLastError = failed;
      DoError(peCreateProcess);
      return false;
    }
    terminal = std::move(made);
    if (!failed) output.parent = terminal->OpenOutput(failed);
    if (!failed) input.parent = terminal->OpenInput(failed);
  } else {
    failed = os::CreatePipe(os::PipeDirection::FromChild, output);
    if (!failed) failed = os::CreatePipe(os::PipeDirection::ToChild, input);
  }
  // Merged: standard error shares the standard-output pipe (or the terminal), and the kernel
  // keeps their order.
  if (!failed && !settings.MergeErrOut)
    failed = os::CreatePipe(os::PipeDirection::FromChild, error);
  if (failed) {
    FLastError = failed;
    DoError(peCreatePipe);
    return false;
  }

  os::StartInfo info;
  info.command_line = plan.CommandLine;
  info.priority_class = plan.PriorityClass;
  info.std_input = input.child.get();
  info.std_output = output.child.get();
  info.std_error = !settings.MergeErrOut ? error.child.get()
                   : terminal            ? terminal->ChildEnd()
                                         : output.child.get();
  info.terminal = terminal.get();
  info.kill_on_host_exit = settings.KillOnHostExit;
  info.working_directory = settings.WorkingDirectory;
  info.inherit_environment = settings.InheritEnvironment;
  std::vector<std::string> environment_changes;
  environment_changes.reserve(settings.Environment.Count());
  for (std::size_t i = 0; i < settings.Environment.Count(); ++i) {
    environment_changes.push_back(settings.Environment[i]);
  }
  if (!environment_changes.empty()) info.environment_changes = &environment_changes;
  std::unique_ptr<os::Process> process;
  const std::error_code started = os::Process::Start(info, process);
  // The child has its own copies now; ours would keep its pipes open after it ends.
  input.child.reset();
  output.child.reset();
  error.child.reset();
  if (terminal) terminal->CloseChildEnd();
  if (started) {
    FLastError = started;
    DoError(peCreateProcess);
    return false;
  }

  FdwProcessID = process->Id();
  FhProcess = std::move(process);
  FhTerminal = std::move(terminal);
  FPipes = std::make_unique<TChildPipes>(
      TChildPipes{std::move(output.parent), std::move(error.parent), std::move(input.parent)});
  FIsRunning = true;
  return true;
}

void TSpawnlink::DoExecute() {
  if (!FOnExecute) return;
  EventScope scope(*this);
  FOnExecute(*this);
}

void TSpawnlink::DoError(TProcessError ProcessError) {
  if (!FOnError) return;
  EventScope scope(*this);
  FOnError(*this, ProcessError);
}

void TSpawnlink::DoExit() {
  if (!FOnExit) return;
  EventScope scope(*this);
  FOnExit(*this, static_cast<std::int32_t>(FExitCode));
}

void TSpawnlink::EnsureChildEnded() {
  // The worker leaves its loop once the child has ended, or after it killed the child.
  if (FhProcess->ExitCode() != os::kStillActive) return;
  FhProcess->Kill(0);
  FhProcess->Wait(std::chrono::milliseconds(-1));
}

void TSpawnlink::ReleaseRun() noexcept {
  FhProcess.reset();
  FhTerminal.reset();
  FPipes.reset();
  FPlan.reset();
  FIsRunning = false;
}

void TSpawnlink::AbandonRun() {
  // It releases itself, and the thread it runs on, once its run has ended.
  FThread.release()->Abandon();
  ReleaseRun();
}

void TSpawnlink::ThreadTerminated(TProcessThread&, std::exception_ptr Failure) {
  // The run's worker has left its loop and needs nothing more of the main thread; its thread
  // only returns from the job.
  std::unique_ptr<TProcessThread> worker = std::move(FThread);
  EnsureChildEnded();
  FExitCode = Failure ? static_cast<std::uint32_t>(RunFailedExitCode) : FhProcess->ExitCode();
  FLastExit = ExitInfoOf(FhProcess->Detail(), worker->Cause(), Failure != nullptr);
  FFatalException = Failure;
  FLastError = ErrorOf(Failure);
  worker.reset();
  ReleaseRun();
  if (Failure) {
    const std::shared_ptr<bool> alive = FAlive;
    DoError(peRunFailed);
    if (!*alive) return;
  }
  DoExit();
}

}  // namespace spawnlink
