// Process on Windows: CreateProcessW with the command line as one string (the child's runtime
// splits it), converted from the active code page to UTF-16 with the folder and the environment,
// so that every character reaches the child. The program is found here (ProgramLookup_windows.h),
// never in the current folder unless its name says so, and given to the system as the
// application; a batch file is refused. The child is hidden, in a console of its own without a
// window, with the given priority class and the three pipe ends as its standard handles. In
// terminal mode the child's console is the terminal's pseudo-console instead, which gives it its
// standard input and output; its standard error is the pipe end given, or the console too when none
// is.
//
// The child is made inside a job object of its own, so that Kill ends whatever it started too.
// It is created suspended and resumed once it is in the job, so that nothing it starts can escape
// the job; the job also ends a child that crashes without an error dialog. Only its three pipe ends
// are inherited (an explicit handle list): an inheritable handle of the host, or another run's pipe
// end, never leaks into it.
#include "Process.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include <spawnlink/StartError.h>

#include "ChildEnvironment.h"
#include "ProgramLookup_windows.h"
#include "WideText_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {

struct Process::State {
  UniqueHandle process;
  UniqueHandle job;  // invalid when the system would not give the child a job of its own
  DWORD id = 0;
  std::mutex kill_mutex;        // one Kill at a time, so the check and the kill go together
  bool kill_requested = false;  // guarded by kill_mutex
  DWORD kill_code = 0;          // the code the first Kill gave; guarded by kill_mutex
  bool kills_on_close = false;  // the job kills what is left in it when its last handle closes
};

namespace {

// The priority-class bits of the creation flags; anything else given as a priority is dropped, so
// a priority can never turn on another creation flag (a debugger attach, a detached console).
constexpr DWORD kPriorityClassBits = IDLE_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS |
                                     NORMAL_PRIORITY_CLASS | ABOVE_NORMAL_PRIORITY_CLASS |
                                     HIGH_PRIORITY_CLASS | REALTIME_PRIORITY_CLASS;

// The pseudo-console attribute (PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE), which a system's headers
// may not define.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

// The attributes of the child's start, for STARTUPINFOEX: the list of handles it may inherit and,
// in terminal mode, the pseudo-console it is attached to.
class StartAttributes {
 public:
  explicit StartAttributes(const StartInfo& info) {
    // A terminal gives the child its standard input and output: only its standard error is a
    // handle of ours then.
    const bool terminal = info.terminal != nullptr;
    const NativeHandle given[] = {terminal ? kInvalidHandle : info.std_input,
                                  terminal ? kInvalidHandle : info.std_output, info.std_error};
    for (NativeHandle h : given) {
      if (h == kInvalidHandle) continue;
      bool listed = false;
      for (HANDLE known : handles_) listed = listed || known == AsHandle(h);
      if (listed) continue;
      // Only an inheritable handle may be listed. A pipe's or a chain's end, or a file, is made
      // inheritable here, just for the start that hands it over, and is not inheritable again
      // once the start is over (its caller closes it then too).
      DWORD flags = 0;
      if (!::GetHandleInformation(AsHandle(h), &flags) ||
          !::SetHandleInformation(AsHandle(h), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        error_ = LastWin32Error();
        return;
      }
      handles_.push_back(AsHandle(h));
      inherited_before_.push_back((flags & HANDLE_FLAG_INHERIT) != 0);
    }
    if (terminal) console_ = AsHandle(info.terminal->Console());
    const DWORD count = (handles_.empty() ? 0 : 1) + (console_ != nullptr ? 1 : 0);
    if (count == 0) return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, count, 0, &size)) {
      error_ = LastWin32Error();
      return;
    }
    initialized_ = true;
    if (!handles_.empty() &&
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = LastWin32Error();
      return;
    }
    if (console_ != nullptr &&
        !::UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console_, sizeof(console_),
                                     nullptr, nullptr)) {
      error_ = LastWin32Error();
      return;
    }
    list_ = list;
  }
  ~StartAttributes() {
    if (initialized_) {
      ::DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
    // Each handle as it was before: another start, one of another thread that inherits every
    // inheritable handle included, takes none of ours.
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (!inherited_before_[i]) ::SetHandleInformation(handles_[i], HANDLE_FLAG_INHERIT, 0);
    }
  }
  StartAttributes(const StartAttributes&) = delete;
  StartAttributes& operator=(const StartAttributes&) = delete;

  // Null when the list could not be made (or is not needed: no handles, no console).
  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return list_; }
  // Whether the child inherits handles at all: only those listed, when there are any.
  bool inherits() const noexcept { return !handles_.empty(); }
  // The console the child is attached to, or null.
  HANDLE console() const noexcept { return console_; }
  // The error that kept the list from being made.
  std::error_code error() const noexcept { return error_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<bool> inherited_before_;  // whether each of handles_ was inheritable already
  HANDLE console_ = nullptr;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  std::error_code error_;
};

// The host's environment as "NAME=VALUE" entries in UTF-8 (hidden "=C:=..." ones included).
std::vector<std::string> HostEnvironment() {
  std::vector<std::string> entries;
  LPWCH block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(ToUtf8(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

// An environment block for CreateProcessW: the entries (UTF-8) in UTF-16, sorted by name
// regardless of case, each ended by a NUL, and one more NUL at the end.
std::wstring EnvironmentBlock(const std::vector<std::string>& entries) {
  std::vector<std::wstring> wide;
  for (const std::string& entry : entries) {
    if (auto converted = ToWide(entry, CP_UTF8)) wide.push_back(std::move(*converted));
  }
  std::sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  });
  std::wstring block;
  for (const std::wstring& entry : wide) {
    block += entry;
    block.push_back(L'\0');
  }
  if (wide.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The program a command line names, by the rules of the system and of a program's runtime: the
// first word ends at a space or tab outside double quotes, and backslashes are plain characters
// in it. The rest of the line is the child's to split.
std::error_code ProgramName(std::string_view line, std::string& name) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos) return StartError::kEmptyCommandLine;
  bool quoted = false;
  for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      name += line[i];
    }
  }
  if (quoted) return StartError::kUnbalancedQuote;
  if (name.empty()) return StartError::kEmptyCommandLine;
  return {};
}

// The host's PATH, as the system gives it.
std::wstring HostSearchPath() {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

// Whether `code` is the status an unhandled exception leaves as a process's exit code: faults of
// memory, instructions and arithmetic, a breakpoint or single step with no debugger, and the
// ends the runtime forces on a corrupt stack or heap (fast fail).
//
// What a crash is is told from the exit code alone: the system's own word for it, the job's
// JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS, never comes under Wine 8 (measured: a crash brings only
// JOB_OBJECT_MSG_EXIT_PROCESS, as any end does). Not by the code's top bits either: an ordinary
// exit(-1) sets them, and a breakpoint (0x80000003) is a warning status without them. A child
// that exits with one of these values by itself (exit(0xC0000005)) cannot be told from a crash;
// a console's Ctrl+C end (0xC000013A) is none.
bool IsCrashStatus(DWORD code) {
  switch (code) {
    case 0x80000001:  // STATUS_GUARD_PAGE_VIOLATION
    case 0x80000002:  // STATUS_DATATYPE_MISALIGNMENT
    case 0x80000003:  // STATUS_BREAKPOINT (DebugBreak, __debugbreak, int 3)
    case 0x80000004:  // STATUS_SINGLE_STEP
    case 0xC0000005:  // STATUS_ACCESS_VIOLATION
    case 0xC0000006:  // STATUS_IN_PAGE_ERROR
    case 0xC000001D:  // STATUS_ILLEGAL_INSTRUCTION
    case 0xC0000025:  // STATUS_NONCONTINUABLE_EXCEPTION
    case 0xC0000026:  // STATUS_INVALID_DISPOSITION
    case 0xC000008C:  // STATUS_ARRAY_BOUNDS_EXCEEDED
    case 0xC000008D:  // STATUS_FLOAT_DENORMAL_OPERAND
    case 0xC000008E:  // STATUS_FLOAT_DIVIDE_BY_ZERO
    case 0xC000008F:  // STATUS_FLOAT_INEXACT_RESULT
    case 0xC0000090:  // STATUS_FLOAT_INVALID_OPERATION
    case 0xC0000091:  // STATUS_FLOAT_OVERFLOW
    case 0xC0000092:  // STATUS_FLOAT_STACK_CHECK
    case 0xC0000093:  // STATUS_FLOAT_UNDERFLOW
    case 0xC0000094:  // STATUS_INTEGER_DIVIDE_BY_ZERO
    case 0xC0000095:  // STATUS_INTEGER_OVERFLOW
    case 0xC0000096:  // STATUS_PRIVILEGED_INSTRUCTION
    case 0xC00000FD:  // STATUS_STACK_OVERFLOW
    case 0xC00002B4:  // STATUS_FLOAT_MULTIPLE_FAULTS
    case 0xC00002B5:  // STATUS_FLOAT_MULTIPLE_TRAPS
    case 0xC0000374:  // STATUS_HEAP_CORRUPTION
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN (also every __fastfail)
    case 0xC0000417:  // STATUS_INVALID_CRUNTIME_PARAMETER
    case 0xC0000420:  // STATUS_ASSERTION_FAILURE
    case 0xE06D7363:  // a C++ exception that nothing caught, as the Microsoft runtime raises it
      return true;
    default:
      return false;
  }
}

// Why the child cannot be started in `folder` (empty: the host's), as a working folder's error
// (WorkingDirectoryErrorCategory): it is not there, or it is not a folder; none when it is one.
std::error_code WorkingDirectoryError(const std::wstring& folder) {
  if (folder.empty()) return {};
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  DWORD error = ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  }
  if (error == ERROR_SUCCESS) return {};
  return {static_cast<int>(error), WorkingDirectoryErrorCategory()};
}

// Sets the job's limits: a process in it that crashes ends at once, without the error dialog
// that nobody would see (the job gives each of its processes SEM_NOGPFAULTERRORBOX); and, when
// `kill_on_close`, what is left in the job is killed when its last handle closes. False when the
// system refuses.
bool SetJobLimits(HANDLE job, bool kill_on_close) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
      (kill_on_close ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0);
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits)) != FALSE;
}

}  // namespace

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::error_code Process::Start(const StartInfo& info, std::unique_ptr<Process>& process) {
  // The line goes to the system as a C string: a NUL inside would silently cut it short.
  if (info.command_line.find('\0') != std::string_view::npos) {
    return StartError::kNulInCommandLine;
  }
  // The component's bytes are text in the active code page; the system is given UTF-16, so that
  // every character reaches the child (CreateProcessW may write into the line it is given).
  auto line = ToWide(info.command_line);
  auto working_directory = ToWide(info.working_directory);
  if (!line || !working_directory) return StartError::kNotText;
  // Nor may an environment entry be cut short, or split in two in the block, by a NUL.
  if (info.environment_changes != nullptr) {
    for (const std::string& change : *info.environment_changes) {
      if (change.find('\0') != std::string::npos) return StartError::kNulInEnvironment;
    }
  }

  // The child's environment, composed here in UTF-8: the host's own is read, never changed.
  std::wstring environment_block;
  const bool own_environment = !info.inherit_environment || info.environment_changes != nullptr;
  std::wstring search_path;
  if (own_environment) {
    std::vector<std::string> environment;
    if (info.inherit_environment) environment = HostEnvironment();
    if (info.environment_changes != nullptr) {
      std::vector<std::string> changes;
      for (const std::string& change : *info.environment_changes) {
        auto wide = ToWide(change);
        if (!wide) return StartError::kNotText;
        changes.push_back(ToUtf8(*wide));
      }
      environment = ApplyEnvironmentChanges(std::move(environment), changes, /*ignore_case=*/true);
    }
    environment_block = EnvironmentBlock(environment);
    if (const auto path = EnvironmentValue(environment, "PATH", /*ignore_case=*/true)) {
      search_path = ToWide(*path, CP_UTF8).value_or(std::wstring());
    }
  } else {
    search_path = HostSearchPath();
  }

  // A folder the child cannot be started in fails the start before the program is looked for
  // (a relative program is taken from there): the folder is what failed, not the program.
  if (auto error = WorkingDirectoryError(*working_directory)) return error;

  // The program is found here, never in the current folder unless its name says so, and given
  // to the system as the application to run; the command line stays as it is.
  std::string name;
  if (auto error = ProgramName(info.command_line, name)) return error;
  const auto program = ToWide(name);
  if (!program) return StartError::kNotText;
  std::wstring application;
  if (auto error = detail::FindProgram(*program, search_path, *working_directory, application)) {
    return error;
  }

  StartAttributes attributes(info);
  // A child in terminal mode is attached to its console only through the attributes.
  if ((attributes.console() != nullptr || attributes.inherits()) && attributes.get() == nullptr) {
    return attributes.error() ? attributes.error() : Win32Error(ERROR_INVALID_PARAMETER);
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb =
      attributes.get() != nullptr ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  if (attributes.console() != nullptr) {
    // The slots left empty are filled with the console's input and output when the child
    // connects to it (its standard error with the console's output too); given slots stay as
    // given. Without STARTF_USESTDHANDLES the child would take copies of the host's own standard
    // handles where those are not a console.
    startup.StartupInfo.hStdError =
        info.std_error == kInvalidHandle ? nullptr : AsHandle(info.std_error);
  } else {
    startup.StartupInfo.hStdInput = AsHandle(info.std_input);
    startup.StartupInfo.hStdOutput = AsHandle(info.std_output);
    startup.StartupInfo.hStdError = AsHandle(info.std_error);
  }
  startup.lpAttributeList = attributes.get();

  const DWORD priority = info.priority_class & kPriorityClassBits;
  // A pseudo-console is the child's console. Otherwise it gets a console of its own that has no
  // window at all: a new console's window, even when asked to be hidden, is shown by a terminal
  // host that ignores the request (Windows Terminal as the default terminal), and a console of
  // its own keeps the host's console events (Ctrl+C) away from it.
  DWORD flags = priority | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (attributes.console() == nullptr) flags |= CREATE_NO_WINDOW;
  if (attributes.get() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION created{};
  // A new process that dies while the system is still setting it up, before any of its own code
  // ran, fails the call with ERROR_INTERNAL_ERROR (seen under Wine on a loaded machine, about once
  // in a few thousand starts): such a start is made again, a few times at most.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), line->data(), nullptr, nullptr,
                         attributes.inherits() ? TRUE : FALSE, flags,
                         own_environment ? environment_block.data() : nullptr,
                         working_directory->empty() ? nullptr : working_directory->c_str(),
                         &startup.StartupInfo, &created)) {
      break;
    }
    const DWORD error = ::GetLastError();
    // The folder, checked above, may have gone since; the system's word for a folder it cannot
    // use is ERROR_DIRECTORY.
    if (error == ERROR_DIRECTORY || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_FILE_NOT_FOUND) {
      if (auto folder = WorkingDirectoryError(*working_directory)) return folder;
      if (error == ERROR_DIRECTORY && !working_directory->empty()) {
        return {static_cast<int>(error), WorkingDirectoryErrorCategory()};
      }
    }
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) return Win32Error(error);
  }
  auto state = std::make_unique<State>();
  state->process.reset(AsNative(created.hProcess));
  UniqueHandle thread(AsNative(created.hThread));
  state->id = created.dwProcessId;

  // Some systems (Wine) take no priority class from the creation flags; set it again before the
  // child runs. Where it is refused the child keeps the class it was given.
  if (priority != 0) ::SetPriorityClass(created.hProcess, priority);
  // Without a job (a system that refuses nested jobs) Kill ends the child alone.
  if (HANDLE job = ::CreateJobObjectW(nullptr, nullptr)) {
    UniqueHandle owned(AsNative(job));
    // The limits come before the child is in the job, so that they hold from its first step.
    // The host's handle is the job's only one: when the host dies, even killed, the system
    // closes it and ends the child with everything it started.
    const bool limited = SetJobLimits(job, info.kill_on_host_exit);
    if (::AssignProcessToJobObject(job, created.hProcess)) {
      state->kills_on_close = limited && info.kill_on_host_exit;
      state->job = std::move(owned);
    }
  }
  if (::ResumeThread(created.hThread) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(created.hProcess, 0);
    return Win32Error(error);
  }
  process.reset(new Process(std::move(state)));
  return {};
}

Process::~Process() {
  Kill(0);
  // A child that ended by itself may have left processes running; as on POSIX they outlive the
  // run, and only the host's death would take them.
  if (state_->kills_on_close) SetJobLimits(AsHandle(state_->job), false);
}

std::uint32_t Process::Id() const noexcept {
  return state_->id;
}

NativeHandle Process::native() const noexcept {
  return state_->process.get();
}

bool Process::HasEnded() {
  return ::WaitForSingleObject(AsHandle(state_->process), 0) == WAIT_OBJECT_0;
}

WaitResult Process::Wait(std::chrono::milliseconds timeout) {
  const DWORD ms = timeout.count() < 0           ? INFINITE
                   : timeout.count() >= INFINITE ? INFINITE - 1
                                                 : static_cast<DWORD>(timeout.count());
  switch (::WaitForSingleObject(AsHandle(state_->process), ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::Ended;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

std::uint32_t Process::ExitCode() {
  // Read only once the process has ended: a running child always reads 259.
  if (!HasEnded()) return kStillActive;
  DWORD code = kStillActive;
  ::GetExitCodeProcess(AsHandle(state_->process), &code);
  return code;
}

void Process::Kill(std::uint32_t exit_code) {
  std::lock_guard lock(state_->kill_mutex);
  if (HasEnded()) return;
  // A second Kill cannot change the code of a termination already under way.
  if (!state_->kill_requested) state_->kill_code = exit_code;
  state_->kill_requested = true;
  if (state_->job.valid()) {
    ::TerminateJobObject(AsHandle(state_->job), exit_code);
  } else {
    ::TerminateProcess(AsHandle(state_->process), exit_code);
  }
}

bool Process::AskToStop(std::uint32_t) {
  // A console control event reaches only the consoles of the caller; the child's console is its
  // own, and attaching to it would detach the host from its own. The caller stops it at once.
  return false;
}

ExitDetail Process::Detail() {
  ExitDetail detail;
  if (!HasEnded()) return detail;
  DWORD code = kStillActive;
  if (!::GetExitCodeProcess(AsHandle(state_->process), &code)) return detail;
  detail.known = true;
  detail.exited = true;
  detail.status = static_cast<std::int32_t>(code);
  detail.raw = code;
  std::lock_guard lock(state_->kill_mutex);
  detail.stop_requested = state_->kill_requested;
  // Our termination gives the code we asked for; a child that ended by itself just as the kill
  // came keeps its own code, and was not ended by the stop. (One whose own code is the very one
  // we gave cannot be told from it.)
  detail.ended_by_stop = state_->kill_requested && code == state_->kill_code;
  detail.crashed = !detail.ended_by_stop && IsCrashStatus(code);
  // What it cost: its own times (in 100 ns units), and the job's record of the most memory one
  // of its processes committed.
  FILETIME created{}, exited{}, kernel{}, user{};
  if (::GetProcessTimes(AsHandle(state_->process), &created, &exited, &kernel, &user)) {
    const auto micros = [](const FILETIME& time) {
      const ULONGLONG ticks = (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
      return std::chrono::microseconds(static_cast<std::int64_t>(ticks / 10));
    };
    detail.usage_known = true;
    detail.user_time = micros(user);
    detail.system_time = micros(kernel);
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (state_->job.valid() &&
      ::QueryInformationJobObject(AsHandle(state_->job), JobObjectExtendedLimitInformation, &limits,
                                  sizeof(limits), nullptr)) {
    detail.peak_memory = limits.PeakProcessMemoryUsed;
  }
  return detail;
}

}  // namespace spawnlink::os
