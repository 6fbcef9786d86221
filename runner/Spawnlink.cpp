#include "Spawnlink.h"

#include <chrono>

#include "ProcessThread.h"

namespace spawnlink {

TSpawnlink::TSpawnlink(TComponent* AOwner) : TComponent(AOwner) {}

TSpawnlink::~TSpawnlink() {
  if (FIsRunning) {
    if (FhProcess->ExitCode() == os::kStillActive) FhProcess->Kill(0);
    // The worker's last deliveries and the end of the run (OnExit included) run in here.
    TProcessThread* worker = FThread.get();
    worker->WaitFor();
  }
  FThread.reset();
  FFinishedThread.reset();
}

TProcessPriority TSpawnlink::GetProcessPriority() const noexcept {
  return ProcessPriorityOfClass(FPriorityClass);
}

void TSpawnlink::SetProcessPriority(TProcessPriority Value) noexcept {
  FPriorityClass = PriorityClasses[static_cast<std::size_t>(Value)];
}

TLFChar TSpawnlink::GetLineFeedChar() const noexcept {
  return LFCharOfSeparator(FLineFeed);
}

void TSpawnlink::SetLineFeedChar(TLFChar Value) {
  FLineFeed = LineFeedChars[static_cast<std::size_t>(Value)];
}

std::uint32_t TSpawnlink::hProcess() const noexcept {
  return FIsRunning && FhProcess ? static_cast<std::uint32_t>(FhProcess->native()) : 0;
}

bool TSpawnlink::Execute() {
  DoExecute();
  if (!StartProcess()) return false;
  try {
    FThread = std::make_unique<TProcessThread>(*this);
  } catch (...) {
    // Without a worker nobody would ever watch the child: end it and stay idle.
    FhProcess->Kill(0);
    FhProcess.reset();
    FStdOutRead.reset();
    FErrOutRead.reset();
    FStdInWrite.reset();
    FIsRunning = false;
    throw;
  }
  return true;
}

void TSpawnlink::Terminate() {
  if (!FIsRunning || !FThread) return;
  FThread->Terminate();
  if (FOnTerminate) FOnTerminate(*this);
}

bool TSpawnlink::SendLine(const String& Text) {
  if (!FIsRunning) return false;
  FThread->AddInput(Text);
  return true;
}

bool TSpawnlink::StartProcess() {
  if (FIsRunning) return false;

  os::Pipe output, error, input;
  if (os::CreatePipe(os::PipeDirection::FromChild, output) ||
      os::CreatePipe(os::PipeDirection::FromChild, error) ||
      os::CreatePipe(os::PipeDirection::ToChild, input)) {
    DoError(peCreatePipe);
    return false;
  }

  const String commandLine = FCommandLine + " " + FOption;
  os::StartInfo info;
  info.command_line = commandLine;
  info.priority_class = FPriorityClass;
  info.std_input = input.child.get();
  info.std_output = output.child.get();
  info.std_error = error.child.get();
  std::unique_ptr<os::Process> process;
  const std::error_code started = os::Process::Start(info, process);
  // The child has its own copies now; ours would keep its pipes open after it ends.
  input.child.reset();
  output.child.reset();
  error.child.reset();
  if (started) {
    DoError(peCreateProcess);
    return false;
  }

  FdwProcessID = process->Id();
  FhProcess = std::move(process);
  FStdOutRead = std::move(output.parent);
  FErrOutRead = std::move(error.parent);
  FStdInWrite = std::move(input.parent);
  FIsRunning = true;
  return true;
}

void TSpawnlink::DoExecute() {
  if (FOnExecute) FOnExecute(*this);
}

void TSpawnlink::DoError(TProcessError ProcessError) {
  if (FOnError) FOnError(*this, ProcessError);
}

void TSpawnlink::DoExit() {
  if (FOnExit) FOnExit(*this, static_cast<std::int32_t>(FExitCode));
}

void TSpawnlink::EnsureChildEnded() {
  // A worker stopped before its loop began, or one that failed, may leave the child running.
  if (FhProcess->ExitCode() != os::kStillActive) return;
  FhProcess->Kill(0);
  FhProcess->Wait(std::chrono::milliseconds(-1));
}

void TSpawnlink::ThreadTerminated(TThread&) {
  EnsureChildEnded();
  FExitCode = FhProcess->ExitCode();
  FhProcess.reset();
  FStdOutRead.reset();
  FErrOutRead.reset();
  FStdInWrite.reset();
  // The worker's thread is still inside this call; it is released once it has left, at the end
  // of the next run or with the component.
  FFinishedThread = std::move(FThread);
  FIsRunning = false;
  DoExit();
}

}  // namespace spawnlink
