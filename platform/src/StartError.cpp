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
    }
    return "unknown start error";
  }
  // Each is a command line that cannot be parsed: an invalid argument.
  std::error_condition default_error_condition(int) const noexcept override {
    return std::errc::invalid_argument;
  }
};

}  // namespace

const std::error_category& StartErrorCategory() noexcept {
  static const Category category;
  return category;
}

}  // namespace spawnlink
