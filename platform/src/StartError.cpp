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
    }
    return "unknown start error";
  }
  // A command line that cannot be parsed is an invalid argument; a missing terminal, a feature
  // the system does not have.
  std::error_condition default_error_condition(int value) const noexcept override {
    if (static_cast<StartError>(value) == StartError::kTerminalUnavailable) {
      return std::errc::not_supported;
    }
    return std::errc::invalid_argument;
  }
};

}  // namespace

const std::error_category& StartErrorCategory() noexcept {
  static const Category category;
  return category;
}

}  // namespace spawnlink
