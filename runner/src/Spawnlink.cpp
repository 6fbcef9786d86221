#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/StartError.h>

#include "ChildInput.h"
#include "ChildStreams.h"
#include "Engine.h"
#include "ExitRecord.h"
#include "Process.h"
#include "ProcessThread.h"
#include "RunPlan.h"
#include "SpawnlinkPrivate.h"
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

}  // namespace

using Phase = TSpawnlinkPrivate::Phase;

TSpawnlink::TSpawnlink(TComponent* AOwner)
    : TComponent(AOwner), d(std::make_unique<TSpawnlinkPrivate>(*this)) {}

TSpawnlink::~TSpawnlink() {
  d->Destroying = true;
  if (d->Running()) {
    // The destruction's own kill, which the run reports as such (erDestroyed).
    if (d->Run) {
      d->Run->KillNow(TStopSchedule::Cause::kDestroyed);
    } else {
      d->Process->Kill(0);
    }
    if (d->EventDepth > 0) {
      // Inside one of our own events the run cannot end here: the run waits for that event.
      d->AbandonRun();
    } else {
      // The run's last deliveries and the end of the run (OnExit included) run in here. What
      // a handler throws meanwhile has nowhere to go from a destructor.
      while (d->Running()) {
        try {
          CheckSynchronize(std::chrono::milliseconds(1000));
        } catch (...) {
        }
      }
    }
  }
  // No chain is left waiting for this component, at either end.
  SetOutputTo(nullptr);
  if (d->InputLink) {
    d->InputLink->Receiver = nullptr;
    d->InputLink->WriteEnd.reset();
  }
  *d->Alive = false;
}

bool TSpawnlink::IsRunning() const noexcept {
  return d->Running();
}

std::uint32_t TSpawnlink::dwProcessID() const noexcept {
  return d->ProcessId;
}

std::uint32_t TSpawnlink::hProcess() const noexcept {
  return d->Running() && d->Process ? static_cast<std::uint32_t>(d->Process->native()) : 0;
}

bool TSpawnlink::Execute() {
  if (d->Destroying || d->InExecute) return false;
  const std::shared_ptr<bool> alive = d->Alive;
  // Undone on every way out, unless a handler destroyed us.
  struct Attempt {
    TSpawnlinkPrivate& link;
    const std::shared_ptr<bool>& alive;
    ~Attempt() {
      if (!*alive) return;
      link.InExecute = false;
      if (link.Starting()) link.Life = Phase::kIdle;
      link.Input.reset();  // input sent for a child that did not start
    }
  } attempt{*d, alive};
  d->InExecute = true;
  if (!d->Running()) {
    // The run's input queue: what OnExecute sends waits there for the child.
    d->Life = Phase::kStarting;
    d->Input = std::make_unique<TChildInput>(d->Settings.InputQueueLimit);
    d->TerminalLineBytes = 0;
  }
  DoExecute();
  if (!*alive) return false;
  if (d->Starting()) d->Life = Phase::kIdle;
  if (d->Running()) return false;
  d->FatalException = nullptr;
  d->LastError.clear();
  d->LastErrorPath.clear();
  d->LastExit = TExitInfo{};
  // The run's settings, taken once: from here on the run is built from its plan alone.
  d->Plan = std::make_unique<TRunPlan>(d->MakePlan());
  if (!StartProcess()) {
    if (*alive) d->Plan.reset();
    return false;
  }
  d->TerminateFired = false;
  return d->Drive();
}

bool TSpawnlinkPrivate::Drive() {
  try {
    // The engine of the run's priority, shared with every run of that priority in the host; the
    // component keeps it while it lives, so that its next run finds it. A priority the system
    // refuses leaves the engine's thread at the closest one allowed.
    const TThreadPriority priority = Plan->ThreadPriority;
    if (!Engine || EnginePriority != priority) {
      Engine = TEngine::Get(priority);
      EnginePriority = priority;
    }
    Run = std::make_unique<TProcessThread>(Q, *Plan, Process, Terminal, std::move(*Pipes),
                                           std::move(Input), Engine);
    Pipes.reset();
    Engine->Add(*Run);
  } catch (...) {
    // Without its run nobody would ever watch the child: end it and stay idle. The start has
    // failed like any other: OnError says so and LastError why (no thread to be had, no memory).
    const std::error_code cause = ErrorOf(std::current_exception());
    Process->Kill(0);
    Run.reset();
    ReleaseRun();
    LastError = cause ? cause : std::make_error_code(std::errc::resource_unavailable_try_again);
    Q.DoError(peCreateProcess);
    return false;
  }
  return true;
}

void TSpawnlink::Terminate() {
  if (!d->Running() || !d->Run) return;
  d->Run->RequestStop();
  d->FireTerminateOnce();
}

void TSpawnlinkPrivate::RunTimedOut() {
  if (Running()) FireTerminateOnce();
}

void TSpawnlinkPrivate::FireTerminateOnce() {
  if (TerminateFired) return;
  TerminateFired = true;
  if (OnTerminate) {
    EventScope scope(*this);
    OnTerminate(Q);
  }
}

TRunPlan TSpawnlinkPrivate::MakePlan() const {
  TRunPlan plan;
  plan.CommandLine = CommandLine + " " + Option;
  plan.PriorityClass = PriorityClass;
  plan.ThreadPriority = ThreadPriority;
  plan.Separator = LineFeed;
  plan.DropCR = DropCR;
  plan.LoneCR = LoneCR;
  plan.InputLineEnd = InputLineEndBytes();
  plan.Settings = Settings;
  if (InputLink && InputLink->Senders > 0) plan.FedBy = InputLink;
  plan.Feeds = OutputTo;
  return plan;
}

const std::shared_ptr<TRunFeed>& TSpawnlinkPrivate::Feed() {
  if (!InputLink) {
    InputLink = std::make_shared<TRunFeed>();
    InputLink->Receiver = &Q;
  }
  return InputLink;
}

bool TSpawnlinkPrivate::InputTaken() const noexcept {
  return !Settings.InputFile.empty() || (InputLink && InputLink->Senders > 0);
}

const char* TSpawnlinkPrivate::InputLineEndBytes() const noexcept {
  if (Settings.Terminal && Settings.InputLineEnd == TLFChar::CRLF) return "\r";
  return LineFeedChars[static_cast<std::size_t>(Settings.InputLineEnd)];
}

bool TSpawnlink::SendLine(const String& Text) {
  return d->SendInput(Text, true);
}

bool TSpawnlink::SendText(const String& Text) {
  return d->SendInput(Text, false);
}

bool TSpawnlinkPrivate::SendInput(const String& Text, bool AppendLineEnd) {
  if (!Starting() && (!Running() || !Run)) return false;
  // A child that reads a file or another run has no input from the host; once it runs, its
  // input queue refuses by itself.
  if (Starting() && InputTaken()) return false;
  // The line end of the run under way is the one it started with.
  const String line_end = !AppendLineEnd ? String()
                          : Starting()   ? String(InputLineEndBytes())
                                         : Run->InputLineEnd();
  const std::size_t line_bytes = TerminalLineBytes;
  if (!TerminalTakes(Text, line_end)) return false;
  TChildInput& input = Starting() ? *Input : Run->Input();
  const bool queued = input.Add(Text, line_end);
  if (!queued) TerminalLineBytes = line_bytes;
  return queued;
}

bool TSpawnlinkPrivate::TerminalTakes(const String& Text, const String& LineEnd) {
  // Before the start the terminal to be made counts; during a run, the run's own.
  if (Starting() ? !Settings.Terminal : !Terminal) return true;
  const os::TerminalInput input =
      Starting() ? os::Terminal::InitialInput() : Terminal->CurrentInput();
  std::size_t line_bytes = TerminalLineBytes;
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
  TerminalLineBytes = input.canonical ? line_bytes : 0;
  return true;
}

bool TSpawnlink::CloseInput() {
  if (d->Starting()) return !d->InputTaken() && d->Input->Close();
  if (!d->Running() || !d->Run) return false;
  return d->Run->Input().Close();
}

bool TSpawnlink::StartProcess() {
  if (d->Running()) return false;
  // Called on its own (a derived component), it starts from the settings as they are.
  if (!d->Plan) d->Plan = std::make_unique<TRunPlan>(d->MakePlan());
  const TRunPlan& plan = *d->Plan;
  const TRunSettings& settings = plan.Settings;

  TChildStreams streams;
  TProcessError failed_as = peCreateProcess;
  if (const std::error_code failed = streams.Make(plan, failed_as)) {
    d->LastError = failed;
    d->LastErrorPath = streams.FailedPath();
    DoError(failed_as);
    return false;
  }

  os::StartInfo info;
  info.command_line = plan.CommandLine;
  info.priority_class = plan.PriorityClass;
  streams.Fill(info);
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
  streams.CloseChildEnds(!started);
  if (started) {
    d->LastError = started;
    if (IsWorkingDirectoryError(started)) {
      d->LastErrorPath = settings.WorkingDirectory;
    } else if (const auto words = SplitCommandLine(plan.CommandLine); words && !words->empty()) {
      d->LastErrorPath = words->front();  // the program, as the command line names it
    }
    DoError(peCreateProcess);
    return false;
  }

  d->ProcessId = process->Id();
  d->Process = std::move(process);
  d->Terminal = streams.TakeTerminal();
  d->Pipes = std::make_unique<TChildPipes>(streams.TakePipes());
  d->Life = Phase::kRunning;
  return true;
}

void TSpawnlink::DoExecute() {
  if (!d->OnExecute) return;
  TSpawnlinkPrivate::EventScope scope(*d);
  d->OnExecute(*this);
}

void TSpawnlink::DoError(TProcessError ProcessError) {
  if (!d->OnError) return;
  TSpawnlinkPrivate::EventScope scope(*d);
  d->OnError(*this, ProcessError);
}

void TSpawnlink::DoExit() {
  if (!d->OnExit) return;
  TSpawnlinkPrivate::EventScope scope(*d);
  d->OnExit(*this, static_cast<std::int32_t>(d->ExitCode));
}

void TSpawnlinkPrivate::EnsureChildEnded() {
  // The run ends once the child has ended, or after it killed the child.
  if (Process->ExitCode() != os::kStillActive) return;
  Process->Kill(0);
  Process->Wait(std::chrono::milliseconds(-1));
}

void TSpawnlinkPrivate::ReleaseRun() noexcept {
  // A run that feeds this one may no longer start: nobody would read what it writes.
  if (InputLink) InputLink->WriteEnd.reset();
  Process.reset();
  Terminal.reset();
  Pipes.reset();
  Plan.reset();
  Life = Phase::kIdle;
}

void TSpawnlinkPrivate::AbandonRun() {
  // It releases itself, and the thread it runs on, once its run has ended.
  Run.release()->Abandon();
  ReleaseRun();
}

void TSpawnlink::ThreadTerminated(TProcessThread&, std::exception_ptr Failure) {
  // The run has queued its end and needs nothing more of the engine.
  std::unique_ptr<TProcessThread> run = std::move(d->Run);
  d->EnsureChildEnded();
  d->LastExit = ExitInfoOf(d->Process->Detail(), run->Cause(), Failure != nullptr);
  d->ExitCode = ExitCodeOf(d->LastExit, d->Process->ExitCode());
  d->FatalException = Failure;
  d->LastError = ErrorOf(Failure);
  run.reset();
  d->ReleaseRun();
  if (Failure) {
    const std::shared_ptr<bool> alive = d->Alive;
    DoError(peRunFailed);
    if (!*alive) return;
  }
  DoExit();
}

}  // namespace spawnlink
