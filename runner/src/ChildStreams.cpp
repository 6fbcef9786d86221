#include "ChildStreams.h"

#include <utility>

#include <spawnlink/StartError.h>

#include "ChainPipe.h"
#include "StreamFile.h"

namespace spawnlink {
namespace {

// The system's reason for a file that could not be opened, in the category of its stream.
std::error_code FileError(std::error_code error, StreamFile which) {
  if (error.category() != std::system_category()) return error;
  return {error.value(), StreamFileErrorCategory(which)};
}

}  // namespace

std::error_code TChildStreams::Make(const TRunPlan& Plan, TProcessError& Failed) {
  const TRunSettings& settings = Plan.Settings;
  const bool fed = Plan.FedBy != nullptr;
  const bool feeds = Plan.Feeds != nullptr;
  const bool input_file = !fed && !settings.InputFile.empty();
  const bool output_file = !feeds && !settings.OutputFile.empty();
  const bool error_file = !settings.MergeErrOut && !settings.ErrOutFile.empty();
  Failed = peCreateProcess;
  if (settings.Terminal && (fed || feeds || input_file || output_file)) {
    return StartError::kTerminalTakesStreams;
  }
  // One start of a sender per run of the receiver, and only while it runs.
  if (feeds && !Plan.Feeds->WriteEnd.valid()) return StartError::kNoRunToFeed;

  std::error_code failed;
  // Everything made so far goes when a later part fails.
  struct Undo {
    TChildStreams& streams;
    const std::error_code& failed;
    ~Undo() {
      if (failed) streams.Clear();
    }
  };
  if (settings.Terminal) {
    // Standard input and output are the terminal: our end of it is read and written through
    // handles of their own.
    std::unique_ptr<os::Terminal> made;
    failed = os::Terminal::Create({settings.TerminalColumns, settings.TerminalRows}, made);
    if (failed) {
      if (failed != StartError::kTerminalUnavailable) Failed = peCreatePipe;
      return failed;
    }
    FTerminal = std::move(made);
  }
  Undo undo{*this, failed};

  // The pipes to the host first, so that a pipe that cannot be made fails as such.
  Failed = peCreatePipe;
  if (FTerminal) {
    FOutput.parent = FTerminal->OpenOutput(failed);
    if (!failed) FInput.parent = FTerminal->OpenInput(failed);
  } else {
    if (!feeds && !output_file) {
      failed = os::CreatePipe(os::PipeDirection::FromChild, FOutput);
      FStdOut = FOutput.child.get();
    }
    if (!failed && !fed && !input_file) {
      failed = os::CreatePipe(os::PipeDirection::ToChild, FInput);
      FStdIn = FInput.child.get();
    }
  }
  if (!failed && !settings.MergeErrOut && !error_file) {
    failed = os::CreatePipe(os::PipeDirection::FromChild, FError);
    FStdErr = FError.child.get();
  }
  if (!failed && fed) {
    failed = os::CreateChainPipe(FInputEnd, FFeedWriteEnd);
    FStdIn = FInputEnd.get();
    FFedBy = Plan.FedBy;
  }
  if (failed) return failed;

  // Then the files, each a failed start of its own stream. A file is told from another by its
  // identity, not by the text of its name: an output or error file is emptied only once it is
  // known not to be the input file, and an error file that is the output file shares its open
  // file description (one offset, the child's order kept).
  Failed = peCreateProcess;
  const auto open = [&](const String& path, os::FileUse use, StreamFile which,
                        os::UniqueHandle& end) {
    failed = FileError(os::OpenStreamFile(path, use, end), which);
    if (failed) FFailedPath = path;
    return end.get();
  };
  os::FileIdentity input_identity;
  os::FileIdentity output_identity;
  // A file that the child writes, opened by open() and not emptied yet: fails when it is the
  // input (unless it is appended to), emptied otherwise.
  const auto make_writable = [&](const String& path, bool append, StreamFile which,
                                 const os::UniqueHandle& end, const os::FileIdentity& identity) {
    if (append) return;
    if (identity.regular && identity.SameAs(input_identity)) {
      failed = {kStreamFileIsInput, StreamFileErrorCategory(which)};
    } else {
      failed = FileError(os::EmptyStreamFile(end.get()), which);
    }
    if (failed) FFailedPath = path;
  };
  if (input_file) {
    FStdIn = open(settings.InputFile, os::FileUse::kRead, StreamFile::kInput, FInputEnd);
    if (!failed) input_identity = os::IdentifyFile(FStdIn);
  }
  if (!failed && feeds) {
    // Taken for this start: the run fed can have one sender only.
    FOutputEnd = std::move(Plan.Feeds->WriteEnd);
    FStdOut = FOutputEnd.get();
  }
  if (!failed && output_file) {
    FStdOut = open(settings.OutputFile,
                   settings.AppendOutput ? os::FileUse::kAppend : os::FileUse::kWrite,
                   StreamFile::kOutput, FOutputEnd);
    if (!failed) {
      output_identity = os::IdentifyFile(FStdOut);
      make_writable(settings.OutputFile, settings.AppendOutput, StreamFile::kOutput, FOutputEnd,
                    output_identity);
    }
  }
  if (!failed && settings.MergeErrOut) {
    // Merged: standard error shares standard output's pipe, file or terminal, and the kernel
    // keeps their order.
    FStdErr = FTerminal ? FTerminal->ChildEnd() : FStdOut;
  } else if (!failed && error_file) {
    if (output_file && settings.ErrOutFile == settings.OutputFile) {
      // One file, one open file description: both streams write at its one offset, in order.
      FStdErr = FStdOut;
    } else {
      FStdErr = open(settings.ErrOutFile,
                     settings.AppendErrOut ? os::FileUse::kAppend : os::FileUse::kWrite,
                     StreamFile::kErrOut, FErrorEnd);
      const os::FileIdentity identity = failed ? os::FileIdentity{} : os::IdentifyFile(FStdErr);
      if (!failed && output_file && identity.SameAs(output_identity)) {
        // The output file under another name: its open file description, as for the same name
        // (the output's Append decides).
        FErrorEnd.reset();
        FStdErr = FStdOut;
      } else if (!failed) {
        make_writable(settings.ErrOutFile, settings.AppendErrOut, StreamFile::kErrOut, FErrorEnd,
                      identity);
      }
    }
  }
  return failed;
}

void TChildStreams::Fill(os::StartInfo& Info) const {
  Info.std_input = FStdIn;
  Info.std_output = FStdOut;
  Info.std_error = FStdErr;
  Info.terminal = FTerminal.get();
}

void TChildStreams::CloseChildEnds(bool Started) {
  FInput.child.reset();
  FOutput.child.reset();
  FError.child.reset();
  FInputEnd.reset();
  FOutputEnd.reset();
  FErrorEnd.reset();
  FStdIn = FStdOut = FStdErr = os::kInvalidHandle;
  if (FTerminal) FTerminal->CloseChildEnd();
  if (FFedBy && Started) FFedBy->WriteEnd = std::move(FFeedWriteEnd);
  FFeedWriteEnd.reset();
  FFedBy.reset();
}

void TChildStreams::Clear() noexcept {
  CloseChildEnds(false);
  FInput.parent.reset();
  FOutput.parent.reset();
  FError.parent.reset();
  FTerminal.reset();
}

TChildPipes TChildStreams::TakePipes() {
  return TChildPipes{std::move(FOutput.parent), std::move(FError.parent), std::move(FInput.parent)};
}

}  // namespace spawnlink
