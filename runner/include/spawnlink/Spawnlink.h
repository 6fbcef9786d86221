#pragma once
/// @file
/// TSpawnlink, the component: it runs a console program as a hidden child process and talks to
/// it through its three standard streams. It cuts the child's output into lines at a chosen
/// separator and delivers every line and every life event on the main thread. It also queues
/// input lines for the child, stops the child on request and reports its exit code.
///
/// A whole program: it runs `ls -l /tmp`, prints its lines and exits with its exit code.
/// @code
/// #include <spawnlink/PlainEventLoop.h>
/// #include <spawnlink/Spawnlink.h>
///
/// #include <cstdio>
///
/// int main() {
///   spawnlink::PlainEventLoop loop;       // the main loop of a host without a toolkit
///   spawnlink::TSpawnlink link(nullptr);  // or owned by a TComponent
///   link.SetCommandLine("ls");            // looked up beside the executable, then along PATH
///   link.SetOption("-l /tmp");            // the child gets CommandLine + " " + Option
///   link.SetLineFeedChar(spawnlink::TLFChar::LF);  // where its output is cut into lines
///   link.SetOnGetStdOut([](std::uint32_t, const spawnlink::String& line) {
///     std::puts(line.c_str());  // on the main thread, in order
///   });
///   bool ended = false;
///   int status = 0;
///   link.SetOnExit([&](spawnlink::TSpawnlink&, std::int32_t exit_code) {
///     status = exit_code;
///     ended = true;
///   });
///   if (!link.Execute()) return 127;  // OnError said why; LastError() holds the cause
///   loop.Run([&] { return ended; });  // every event runs in here
///   return status;
/// }
/// @endcode
/// During a run, `SendLine("text")` queues "text\r\n" for the child's input and never blocks
/// (`CloseInput()` then ends that input);
/// `Terminate()` kills the child (OnTerminate at once, OnExit(0) once it is gone). A toolkit
/// host runs the events from its own loop instead: it installs a hook with
/// SetWakeMainThreadHook (<spawnlink/MainThread.h>) that posts to its loop, which then calls
/// CheckSynchronize.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>

#include <spawnlink/Component.h>
#include <spawnlink/Export.h>
#include <spawnlink/PriorityClass.h>
#include <spawnlink/RunSettings.h>
#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/Strings.h>

namespace spawnlink {

class TProcessThread;
class TSpawnlinkPrivate;

/// Runs one console program at a time as a hidden child and talks to it through its standard
/// streams. Every operation is called on the main thread, and every event and every sink append
/// happens there.
///
/// A run:
/// - Execute: OnExecute, then the child starts (OnError with a code when it cannot).
/// - output: each line, cut at LineFeedChar, goes to its sink and then to OnGetStdOut or
///   OnGetErrOut, in order.
/// - SendLine, SendText: the line + InputLineEnd (CR LF by default), or the text as it is, is
///   written to the child's input, in queue order, never blocking; CloseInput ends that input
///   after the queued bytes.
/// - Terminate: OnTerminate (once per run); the child and its process group are killed (exit
///   code 0), or first asked to stop when TerminateGrace is set; what it wrote until then is
///   still delivered. A child that exits by itself (also one that answers the request by
///   exiting, or whose exit was under way as the stop came) reports its own exit code, with
///   LastExit telling erExited and, in its Stop, scTerminate. A Timeout stops the run in the
///   same way, but a child that its stop reached reads as timed out (erTimedOut, exit code 0)
///   whatever it did then; its own status stays in LastExit.
/// - the end: the rest of its output is delivered; IsRunning turns false; OnExit(exit code),
///   with LastExit telling how the run ended.
///
/// A run that fails after its start fires OnError(peRunFailed) and then
/// OnExit(RunFailedExitCode). Each run works on a copy of the settings taken when it starts;
/// changing them during a run is safe and applies to the next run.
///
/// Destroying the component during a run kills the child; the run's last deliveries and OnExit
/// (exit code 0, LastExit telling erDestroyed) then happen inside the destructor. Destroying it (or
/// its owner) inside one of its own events is safe too: the child is killed, no event follows, and
/// the run is released once the event has returned. Inside the destructor no new run starts.
///
/// The child and the host:
/// - A batch of lines is delivered in slices of about 10 ms of handlers, each its own call on the
///   main thread, so that the host's loop keeps its turn under a flood.
/// - Exit codes: a normal exit gives its status, a child stopped on request or by the time-out 0,
///   a child ended by signal N gives -N.
/// - POSIX: the command line is split into words without a shell, as <spawnlink/CommandLine.h>
///   says, and nothing is expanded. A program named without a slash is looked up beside the
///   running executable, then along PATH, never in the current folder. The child runs in a
///   session of its own with the default signal handling and only descriptors 0, 1 and 2; stops
///   and KillOnHostExit reach its whole process group.
/// - Windows: the command line goes to CreateProcessW as one string, converted from the active
///   code page to UTF-16 (StartError::kNotText when it is not text there), and the child's
///   runtime splits it. A bare name is looked up beside the running executable, then in each
///   absolute folder of the child's PATH, with .exe, then .com, added when it has no extension;
///   the current folder only when the name says so (.\\prog). Batch files are refused
///   (StartError::kBatchFileRefused). The child has a console of its own without a window, a
///   crash ends it at once instead of waiting on an error dialog, and a stop ends its whole
///   process tree (a job object).
class SPAWNLINK_API TSpawnlink : public TComponent {
 public:
  /// An idle component with the default settings, owned by `AOwner` (which may be null).
  explicit TSpawnlink(TComponent* AOwner);
  /// Kills the child of a run still active; see the class for what is delivered then.
  ~TSpawnlink() override;
  TSpawnlink(const TSpawnlink&) = delete;
  TSpawnlink& operator=(const TSpawnlink&) = delete;

  // ---- The run ----

  /// Starts a run. Fires OnExecute first (except inside an OnExecute handler or the destructor,
  /// where it yields false at once). False when a run is active or the start failed. Every run
  /// of a host with the same ThreadPriority is driven by one engine thread, made at the first
  /// such run and kept while a component that ran uses it; when it (or the run) cannot be made,
  /// the child is killed and the start fails as any other: OnError(peCreateProcess), LastError()
  /// the system's cause. Nothing is thrown.
  bool Execute();
  /// Stops the running child: kills it and its process group, or with a TerminateGrace asks them
  /// to stop first; fires OnTerminate at the first call of a run (or at the time-out). A call
  /// while a stop is under way kills at once. Does nothing while idle.
  void Terminate();
  /// Whether a run is active: true from a successful start until the run has ended, false in
  /// OnExit.
  bool IsRunning() const noexcept;
  /// The id of the child of the current or last run.
  std::uint32_t dwProcessID() const noexcept;
  /// The child's process handle; meaningful only while IsRunning (0 otherwise).
  std::uint32_t hProcess() const noexcept;

  // ---- Input to the child ----

  /// Queues a line for the child's input, ended by InputLineEnd; false (nothing queued) while
  /// idle, after CloseInput in this run, or when the queue would grow past InputQueueLimit. Inside
  /// OnExecute the line waits for the child that this Execute starts, and is dropped if the start
  /// fails.
  bool SendLine(const String& Text);
  /// Queues `Text` for the child's input as it is, with nothing appended, in the same queue and
  /// order as SendLine, with the same limit and the same cases of false.
  bool SendText(const String& Text);
  /// Ends the child's input once what is queued has been written: the engine writes it, then
  /// closes the input pipe, and a child that reads to the end of its input (`sort`, `cat`) sees
  /// it. Never blocks. False while idle and when the input of this run was already closed;
  /// SendLine and SendText yield false for the rest of the run. Inside OnExecute it applies to
  /// the child that this Execute starts. A child that has already ended or stopped reading makes
  /// no difference: the call still succeeds and what is queued is dropped.
  bool CloseInput();
  ///@{
  /// What SendLine appends to each line: the LineFeedChars entry of the value; CRLF by default.
  TLFChar InputLineEnd() const noexcept;
  void SetInputLineEnd(TLFChar Value) noexcept;
  ///@}
  ///@{
  /// The most input bytes (each line with its line end, each text as it is) that may wait for
  /// the child; default 64 MiB. Applies to the runs started from then on.
  std::size_t InputQueueLimit() const noexcept;
  void SetInputQueueLimit(std::size_t Bytes) noexcept;
  ///@}

  // ---- Output sinks ----

  ///@{
  /// The lists that receive every line of standard output and of standard error before its
  /// event (OnGetStdOut, OnGetErrOut), one at a time or both at once; not owned, may be null.
  void SetStdOutLines(TStrings* Lines) noexcept;
  void SetErrOutLines(TStrings* Lines) noexcept;
  void SetOutputLines(TStrings* StdOutLines, TStrings* ErrOutLines) noexcept;
  ///@}

  // ---- Settings ----
  // Used when a run starts: each run works on a copy of them. The command line is
  // CommandLine + " " + Option.

  ///@{
  /// Every setting of TRunSettings at once: the values of the accessors below. Setting them
  /// applies to the runs started from then on; the terminal's size applies at once, as
  /// SetTerminalSize does.
  const TRunSettings& Settings() const noexcept;
  void SetSettings(const TRunSettings& Value);
  ///@}
  ///@{
  /// The program, with arguments of its own if any: the start of the command line.
  const String& CommandLine() const noexcept;
  void SetCommandLine(const String& Value);
  ///@}
  ///@{
  /// The arguments: the command line is CommandLine + " " + Option.
  const String& Option() const noexcept;
  void SetOption(const String& Value);
  ///@}
  ///@{
  /// The child's working folder; empty (the default) keeps the host's. A relative program path
  /// (one with a slash) is taken from there, as a shell started there would take it. A folder
  /// that cannot be entered is a failed start: OnError(peCreateProcess), LastError() says why.
  const String& WorkingDirectory() const noexcept;
  void SetWorkingDirectory(const String& Value);
  ///@}
  /// Changes to the child's environment, applied in order: "NAME=VALUE" sets or replaces NAME,
  /// a bare "NAME" removes it. They apply over the host's environment, or over an empty one
  /// (SetInheritEnvironment). The host's own environment is never changed. When the child's
  /// environment sets PATH, the program is looked up along that PATH. Empty by default.
  TStringList& Environment() noexcept;
  ///@{
  /// Whether the child's environment starts from the host's (true, the default) or from none.
  bool InheritEnvironment() const noexcept;
  void SetInheritEnvironment(bool Value) noexcept;
  ///@}
  ///@{
  /// The child's priority class, as the setting it reads back as (ProcessPriorityOfClass);
  /// ppNormal by default. The setter takes the PriorityClasses entry of `Value`.
  TProcessPriority GetProcessPriority() const noexcept;
  void SetProcessPriority(TProcessPriority Value) noexcept;
  ///@}
  ///@{
  /// The priority of the engine thread that drives a run (runs of the same priority share one),
  /// chosen at each start; tpNormal by default. Where the system refuses it (a host under `nice`
  /// may not go back to tpNormal), the thread keeps the closest one allowed and the run starts.
  TThreadPriority ThreadPriority() const noexcept;
  void SetThreadPriority(TThreadPriority Value) noexcept;
  ///@}
  ///@{
  /// Where the child's output is cut into lines: the LineFeedChars entry of the value; CRLF by
  /// default.
  TLFChar GetLineFeedChar() const noexcept;
  void SetLineFeedChar(TLFChar Value);
  ///@}
  ///@{
  /// The longest line delivered, in bytes: a line that grows this long without a separator is
  /// delivered as a line of this length (in a multibyte code page a little shorter, so that it
  /// ends on a character boundary) and the rest goes on as the next line. It holds for both
  /// streams and for the last lines at the child's end, and keeps the memory a run holds for an
  /// unfinished line bounded. 16 MiB by default; 0 means no limit.
  std::size_t MaxLineLength() const noexcept;
  void SetMaxLineLength(std::size_t Value) noexcept;
  ///@}
  ///@{
  /// With the separator AnyLineEnd: how long a CR that is the last byte read so far waits for a
  /// LF (which makes it a CR LF) before it ends the line by itself; 50 ms by default, a negative
  /// value counts as 0. At the child's end it ends the line at once. A LF that comes later right
  /// after that CR completes the CR LF and ends no line (see TLFChar::AnyLineEnd).
  std::chrono::milliseconds LoneCRDelay() const noexcept;
  void SetLoneCRDelay(std::chrono::milliseconds Value) noexcept;
  ///@}
  ///@{
  /// How long an unfinished line (a prompt such as "Password: ", a progress line still being
  /// drawn) may wait without a new byte before OnGetPendingStdOut or OnGetPendingErrOut shows its
  /// text so far; 0 (the default) never, a negative value counts as 0. No timer runs while no
  /// line is unfinished.
  std::chrono::milliseconds PendingLineDelay() const noexcept;
  void SetPendingLineDelay(std::chrono::milliseconds Value) noexcept;
  ///@}
  ///@{
  /// How long Terminate (and the time-out) lets the child end by itself before it is killed; 0
  /// (the default) kills at once, and a negative value counts as 0. With a grace the child's
  /// process group is first asked to stop (SIGTERM on POSIX; on Windows the stop is immediate),
  /// its output up to its end is still delivered, and a second Terminate during the grace kills
  /// at once. The waiting is the engine's; the main thread never blocks.
  std::chrono::milliseconds TerminateGrace() const noexcept;
  void SetTerminateGrace(std::chrono::milliseconds Value) noexcept;
  ///@}
  ///@{
  /// The longest a run may last; 0 (the default) means no limit, and a negative value counts as
  /// 0. A run that lasts longer is stopped as Terminate stops it (TerminateGrace included), with
  /// OnTerminate; OnExit reports 0 and LastExit tells erTimedOut, also for a child that answers
  /// the stop's request by exiting (its status in LastExit().ExitStatus). Only a child whose end
  /// came before the stop reached it keeps erExited and its own code.
  std::chrono::milliseconds Timeout() const noexcept;
  void SetTimeout(std::chrono::milliseconds Value) noexcept;
  ///@}
  ///@{
  /// Whether the child's standard error goes into its standard-output pipe, so that both keep
  /// their order and every line arrives as standard output (OnGetStdOut); false by default.
  bool MergeErrOut() const noexcept;
  void SetMergeErrOut(bool Value) noexcept;
  ///@}
  ///@{
  /// Whether the child dies with the host, even when the host is killed (true, the default).
  /// On POSIX the child's whole process group is killed when the host process ends, however it
  /// ends (SIGKILL and the OOM killer included), and only then: a host-death guard, a program of
  /// a few pages that the library carries and starts from a memory file at the first such start
  /// (it shares no memory with the host, whatever the host's size), kills the groups of the runs
  /// still active. A guard that is killed is replaced at once, with those groups. No start waits
  /// for the guard: while it takes no messages (stopped by a debugger, SIGSTOP or a frozen
  /// cgroup) a start may fail with StartError::kHostGuardUnresponsive, and the host's death then
  /// reaches no child; a system that refuses to run a memory file (vm.memfd_noexec = 2) fails
  /// every such start with the system's reason (EACCES). On Windows the run's job object kills
  /// the child and whatever it started once the host's handle to it closes. A descendant that
  /// leaves the child's process group (a daemon, a job-control shell's job) is out of reach, as
  /// it is of Terminate.
  bool KillOnHostExit() const noexcept;
  void SetKillOnHostExit(bool Value) noexcept;
  ///@}

  // ---- Streams beyond the pipes ----
  // A stream may go past the host: into a file, from a file, or into another run's input. Such a
  // stream is the kernel's alone: no byte of it passes through the host, and none is cut into
  // lines or delivered. A file is opened by the component at the start (relative paths from the
  // host's current folder), in the host close-on-exec (not inheritable on Windows), and closed
  // in the host once the child has it. A file that cannot be opened is a failed start:
  // OnError(peCreateProcess), LastError() the system's reason in StreamFileErrorCategory
  // (<spawnlink/StartError.h>), LastErrorPath() the file; no child is started. So is an output
  // or error file that is the input file under any name, unless it is appended to: it would be
  // emptied before the child reads it (kStreamFileIsInput, before anything is emptied). Terminal
  // mode takes standard input and output itself: with an input or output file, or another run at
  // either end, its start fails with StartError::kTerminalTakesStreams.

  ///@{
  /// The file the child reads as its standard input; empty (the default) keeps the input pipe.
  /// While it is set, SendLine, SendText and CloseInput yield false: the child reads the file to
  /// its end, and sees the end of its input there. The start never waits: a FIFO that no writer
  /// has open yet gives the child the end of its input at once (and an output FIFO that no
  /// reader has open fails the start).
  const String& InputFile() const noexcept;
  void SetInputFile(const String& Path);
  ///@}
  /// The file the child's standard output goes into, emptied at the start or, with `Append`,
  /// added to at its end (each write at the end, whoever else writes it); made when missing
  /// (POSIX: mode 0666 less the umask). Empty (the default) keeps the output pipe. With
  /// MergeErrOut, standard error goes into the same file, in the order the child wrote.
  const String& OutputFile() const noexcept;
  ///@{
  /// Whether OutputFile is added to rather than emptied (SetOutputFile's `Append`).
  bool AppendOutput() const noexcept;
  void SetOutputFile(const String& Path, bool Append = false);
  ///@}
  /// The file the child's standard error goes into, as SetOutputFile. The same file as
  /// OutputFile, by any name (the same text, another path or link to it; Windows: another case
  /// of its letters), is opened once: both streams share it, one offset, in the order the child
  /// wrote (OutputFile's Append decides). The file, not its name, decides: its device and inode
  /// (Windows: its volume's serial number and file index). Not used when MergeErrOut is set:
  /// standard error then goes wherever standard output goes.
  const String& ErrOutFile() const noexcept;
  ///@{
  /// Whether ErrOutFile is added to rather than emptied (SetErrOutFile's `Append`).
  bool AppendErrOut() const noexcept;
  void SetErrOutFile(const String& Path, bool Append = false);
  ///@}
  ///@{
  /// Whether the output is delivered in pieces as it is read, its separators included, instead
  /// of cut into lines (LineFeedChar and MaxLineLength then have no part); false by default.
  /// Every byte arrives once, in order; a piece may end anywhere, inside a line or a character.
  /// CurrentLineEnd is leNone for a piece, and no pending text is shown.
  bool UncutOutput() const noexcept;
  void SetUncutOutput(bool Value) noexcept;
  ///@}

  /// Connects this component's standard output to `Receiver`'s standard input, for the runs
  /// started from then on (null: back to the output pipe). The two children are then joined by
  /// a kernel pipe, as a shell joins `this | receiver`; no byte passes through the host. The
  /// rules:
  /// - Start the receiver first. Its start makes the pipe: its child reads it as its standard
  ///   input (its SendLine, SendText and CloseInput yield false), and the component keeps the
  ///   write end for the run that feeds it. This component's next start then hands that end to
  ///   its child as its standard output and closes the host's copy.
  /// - Otherwise this start fails: OnError(peCreateProcess), LastError()
  ///   StartError::kNoRunToFeed, no child. So does a start while the receiver is idle, was
  ///   started before it was connected, or is already fed by a run (one feeding run per run of
  ///   the receiver), and one after the receiver is destroyed. A start of this component that
  ///   fails after it took the write end (a program that cannot be found) closes it: the
  ///   receiver sees the end of its input.
  /// - The receiver sees the end of its input when the pipe's last writer closes it: when this
  ///   child (and whatever it started that keeps its output) ends. A receiver whose run ends
  ///   before it was fed lets go of the write end; a later start of this component fails.
  /// - Each run keeps its own events and exit reasons; neither run stops the other. Stopping or
  ///   destroying this component kills its child, so the receiver sees the end of its input and
  ///   ends as its program does at the end of its input (its own exit code, erExited). Stopping
  ///   or destroying the receiver kills its child, so this child's next write fails with a broken
  ///   pipe: on POSIX SIGPIPE ends it (erSignaled, unless it ignores the signal and ends by
  ///   itself), on Windows the write fails and the program decides.
  /// - Standard error of each stays its own (with MergeErrOut this one's goes into the pipe too,
  ///   as `2>&1 |` does). A chain goes over OutputFile here, and over the receiver's InputFile.
  void SetOutputTo(TSpawnlink* Receiver);
  /// The component this one's output is connected to; null when none (or once it is destroyed).
  TSpawnlink* OutputTo() const noexcept;

  // ---- Terminal mode ----

  ///@{
  /// Whether the child talks to a pseudo-terminal instead of pipes; false by default. Its
  /// standard input and output are then one terminal (its controlling terminal on POSIX), so
  /// that a program that buffers its output for a pipe writes each line as it goes, and one that
  /// asks whether it talks to a terminal finds that it does. Its standard error stays a pipe of
  /// its own, unless MergeErrOut sends it to the terminal too. Echo is off (what is sent does not
  /// come back as output); the terminal's own processing stays on, so a LF the child writes
  /// arrives as CR LF (which the default separator cuts). A CR LF line end (InputLineEnd) is
  /// sent as the terminal's Enter, a CR, which the child reads as a LF; CloseInput sends the
  /// terminal's end-of-file character. While the child's terminal edits lines (canonical mode,
  /// as it starts; a child that reads keys turns it off), a line may hold at most 4,095 bytes
  /// before its end, since the system would drop the rest without a word: SendLine and SendText
  /// yield false, and queue nothing, for a text that would make a line longer. On Windows the
  /// terminal is a pseudo-console (Windows 10 1809 and later): its output carries the console's
  /// control sequences, echo is the console's input mode as the child sets it, and CloseInput sends
  /// Ctrl+Z and Enter. Where the system has no pseudo-terminal, a start in terminal mode fails with
  /// OnError(peCreateProcess) and LastError() StartError::kTerminalUnavailable. Under Wine (8)
  /// the pseudo-console exists but the child gets no standard handles onto it: a program that
  /// writes to its standard output or error (printf, std::cout, WriteFile on GetStdHandle) writes
  /// nothing, with no error anywhere, and one that reads its standard input reads nothing; only
  /// a program that opens the console itself (CONIN$, CONOUT$) talks to the run, and with
  /// MergeErrOut its standard error is lost too. Under Wine, use pipes (terminal mode off) for
  /// ordinary programs.
  bool Terminal() const noexcept;
  void SetTerminal(bool Value) noexcept;
  ///@}
  ///@{
  /// The terminal's size in columns and rows; 80 × 24 by default, and a value of 0 counts as 1.
  /// During a run in terminal mode the child gets a new size at once, as from a resized terminal
  /// (SIGWINCH on POSIX).
  std::uint16_t TerminalColumns() const noexcept;
  std::uint16_t TerminalRows() const noexcept;
  void SetTerminalSize(std::uint16_t Columns, std::uint16_t Rows);
  ///@}

  // ---- The last run ----
  // Kept from the run's end (or failed start) until the next Execute.

  /// How the last run ended: valid from its OnExit until the next Execute; Reason is erNone
  /// before that.
  const TExitInfo& LastExit() const noexcept;
  /// The cause of the last failure: for a failed start the system's error ("No such file or
  /// directory", "Permission denied") or the command line's ("unbalanced quote"); for a run that
  /// failed after its start, the error it failed with (out of memory, a failed wait or read);
  /// empty otherwise, and for a handler that threw.
  std::error_code LastError() const noexcept;
  /// The file or folder that the last failed start could not open or enter (an input, output or
  /// error file, the working folder), or else the program it could not start, as the command
  /// line names it; empty otherwise. ErrorReasonText (<spawnlink/EventText.h>) says both in words.
  const String& LastErrorPath() const noexcept;
  /// Why the last run failed after its start (OnError with peRunFailed); null otherwise.
  std::exception_ptr FatalException() const noexcept;

  // ---- Events ----
  // Each is called on the main thread; an empty handler (the default) means none.

  ///@{
  /// Fired first by every Execute (except inside OnExecute or the destructor), before the child
  /// is started.
  const TProcessEvent& OnExecute() const noexcept;
  void SetOnExecute(TProcessEvent Handler);
  ///@}
  ///@{
  /// Fired at the end of a run with its exit code, after the rest of its output; IsRunning is
  /// false by then.
  const TProcessExitEvent& OnExit() const noexcept;
  void SetOnExit(TProcessExitEvent Handler);
  ///@}
  ///@{
  /// Fired with peCreatePipe or peCreateProcess when a start fails, and with peRunFailed when a
  /// run fails after its start.
  const TProcessErrorEvent& OnError() const noexcept;
  void SetOnError(TProcessErrorEvent Handler);
  ///@}
  ///@{
  /// Fired by the first Terminate of a run.
  const TProcessEvent& OnTerminate() const noexcept;
  void SetOnTerminate(TProcessEvent Handler);
  ///@}
  ///@{
  /// Fired with each line of the child's standard output, after its sink (SetStdOutLines).
  const TProcessGetText& OnGetStdOut() const noexcept;
  void SetOnGetStdOut(TProcessGetText Handler);
  ///@}
  ///@{
  /// Fired with each line of the child's standard error, after its sink (SetErrOutLines).
  const TProcessGetText& OnGetErrOut() const noexcept;
  void SetOnGetErrOut(TProcessGetText Handler);
  ///@}
  ///@{
  /// Fired, with PendingLineDelay set, with the text so far of an unfinished standard-output
  /// line that has had no new byte for that long. The text holds whole characters of the code
  /// page only (as a line cut at MaxLineLength does): a last character whose rest has not come
  /// yet is left out until it comes. The text stays unfinished: its sink and
  /// OnGetStdOut get the whole line once it ends. It fires again only after new bytes and a new
  /// quiet delay, never twice for the same text, never after the line's own delivery and never
  /// after OnExit. A host shows it in place (below the last line) and drops it when the next line
  /// or pending text comes, or the run ends.
  const TProcessGetText& OnGetPendingStdOut() const noexcept;
  void SetOnGetPendingStdOut(TProcessGetText Handler);
  ///@}
  ///@{
  /// The same as OnGetPendingStdOut for an unfinished standard-error line.
  const TProcessGetText& OnGetPendingErrOut() const noexcept;
  void SetOnGetPendingErrOut(TProcessGetText Handler);
  ///@}
  /// Inside the sinks, OnGetStdOut and OnGetErrOut: what ended the line being delivered (a LF,
  /// a CR LF, a lone CR with AnyLineEnd, the maximum length, the child's end); leNone anywhere
  /// else.
  TLineEnd CurrentLineEnd() const noexcept;
  /// Inside the sinks, OnGetStdOut and OnGetErrOut: whether a terminal draws the line being
  /// delivered over the stream's line before it, which ended at a lone CR (AnyLineEnd) with no
  /// LF after that CR, not even a late one; false anywhere else. A host that replaces its last
  /// row with such a line draws a progress line in place, and keeps a line whose late LF
  /// ended its row.
  bool CurrentLineInPlace() const noexcept;

 protected:
  /// Makes the child's streams (pipes, files, a chain's pipe, the terminal) and starts the child
  /// of CommandLine + " " + Option at its priority class; the run is then active. False while a
  /// run is active, and when a stream or the child cannot be made: LastError (and LastErrorPath)
  /// then hold the cause and OnError has fired with peCreatePipe or peCreateProcess.
  bool StartProcess();
  /// Fires OnExecute, when a handler is set.
  void DoExecute();
  /// Fires OnError with `ProcessError`, when a handler is set.
  void DoError(TProcessError ProcessError);
  /// Fires OnExit with the run's exit code, when a handler is set.
  void DoExit();
  /// The end of a run, on the main thread, once the run has queued its end. `Failure` is
  /// what ended the run early, if anything.
  SPAWNLINK_LOCAL void ThreadTerminated(TProcessThread& Sender, std::exception_ptr Failure);

 private:
  friend class TProcessThread;
  friend class TSpawnlinkPrivate;
  // The component's state: its settings, handlers and sinks, and the run under way.
  std::unique_ptr<TSpawnlinkPrivate> d;
};

}  // namespace spawnlink
