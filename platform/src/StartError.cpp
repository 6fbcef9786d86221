// The start errors' category.
#include <string>

#include <spawnlink/StartError.h>

namespace spawnlink {
namespace {

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "spawnlink start"; }
  std::string message(int value) const override {
    switch (static_cast<StartError>(value)) {
      case StartError::kEmptyCommandLine:
        return "empty command line";
      case StartError::kUnbalancedQuote:
        return "unbalanced quote";
      case StartError::kNulInCommandLine:
        return "NUL byte in the command line";
      case StartError::kTerminalUnavailable:
        return "terminal mode is not available";
      case StartError::kBatchFileRefused:
        return "batch files are not run directly: start cmd.exe /c with the file";
      case StartError::kNotText:
        return "not text in the active code page";
      case StartError::kNulInEnvironment:
        return "NUL byte in an environment entry";
      case StartError::kTerminalTakesStreams:
        return "terminal mode takes standard input and output";
      case StartError::kNoRunToFeed:
        return "the run to feed is not waiting for this one";
      case StartError::kInsideEvent:
        return "called inside an event";
      case StartError::kInputTextAndFile:
        return "input text and an input file given: the child's input takes one";
      case StartError::kHostGuardUnresponsive:
        return "the host-death guard takes no messages";
    }
    return "unknown start error";
  }
  // A command line that cannot be parsed (or is not text) is an invalid argument; a missing
  // terminal and a batch file, what this layer does not do; a guard that takes no messages, what
  // may work later.
  std::error_condition default_error_condition(int value) const noexcept override {
    const auto error = static_cast<StartError>(value);
    if (error == StartError::kTerminalUnavailable || error == StartError::kBatchFileRefused) {
      return std::errc::not_supported;
    }
    if (error == StartError::kNoRunToFeed) return std::errc::not_connected;
    if (error == StartError::kInsideEvent) return std::errc::resource_deadlock_would_occur;
    if (error == StartError::kHostGuardUnresponsive) {
      return std::errc::resource_unavailable_try_again;
    }
    return std::errc::invalid_argument;
  }
};

// The system's own codes, told apart as a working folder's: the system's messages and conditions.
class WorkingDirectoryCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "spawnlink working folder"; }
  std::string message(int value) const override { return std::system_category().message(value); }
  std::error_condition default_error_condition(int value) const noexcept override {
    return std::system_category().default_error_condition(value);
  }
};

// A stream's file: the system's codes, told apart by the stream they were for, and the file
// that is the input too.
class StreamFileCategory : public std::error_category {
 public:
  explicit StreamFileCategory(const char* name) : name_(name) {}
  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override {
    if (value == kStreamFileIsInput) {
      return "the input file too: it would be emptied before the child reads it";
    }
    return std::system_category().message(value);
  }
  std::error_condition default_error_condition(int value) const noexcept override {
    if (value == kStreamFileIsInput) return std::errc::invalid_argument;
    return std::system_category().default_error_condition(value);
  }

 private:
  const char* name_;
};

}  // namespace

const std::error_category& StreamFileErrorCategory(StreamFile Which) noexcept {
  static const StreamFileCategory input("spawnlink input file");
  static const StreamFileCategory output("spawnlink output file");
  static const StreamFileCategory error("spawnlink error file");
  switch (Which) {
    case StreamFile::kInput:
      return input;
    case StreamFile::kOutput:
      return output;
    case StreamFile::kErrOut:
      break;
  }
  return error;
}

bool IsStreamFileError(const std::error_code& error, StreamFile Which) noexcept {
  return error.category() == StreamFileErrorCategory(Which);
}

const std::error_category& StartErrorCategory() noexcept {
  static const Category category;
  return category;
}

const std::error_category& WorkingDirectoryErrorCategory() noexcept {
  static const WorkingDirectoryCategory category;
  return category;
}

}  // namespace spawnlink
