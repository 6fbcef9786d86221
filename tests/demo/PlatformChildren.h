#pragma once
// What the form's tests need to know about children, as each system tells it.
#include <cstdint>
#include <vector>

#include <spawnlink/String.h>

namespace spawnlink::testing {

// Whether the process `pid` has ended (and, on POSIX, been reaped).
bool ProcessGone(std::uint32_t pid);

// The suffix of a program file: "" on POSIX, ".exe" on Windows.
String ProgramSuffix();

// A run that ends with a negative exit code, and the exit line the window shows for it.
struct NegativeExit {
  String program;
  std::vector<String> arguments;
  const char* exit_line;
};
std::vector<NegativeExit> NegativeExits();

}  // namespace spawnlink::testing
