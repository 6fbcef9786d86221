#pragma once
// Why a command line could not be started before the system was even asked: errors of their own
// category, with messages of their own ("unbalanced quote"); the system's errors keep theirs.
#include <system_error>

#include <spawnlink/Export.h>

namespace spawnlink {

enum class StartError {
  kEmptyCommandLine = 1,  // no program named
  kUnbalancedQuote,       // a quote opened and never closed, or a backslash at the very end
  kNulInCommandLine,      // a NUL byte, which would cut the line short
};

SPAWNLINK_API const std::error_category& StartErrorCategory() noexcept;

inline std::error_code make_error_code(StartError error) noexcept {
  return {static_cast<int>(error), StartErrorCategory()};
}

}  // namespace spawnlink

template <>
struct std::is_error_code_enum<spawnlink::StartError> : std::true_type {};
