// The pipe of a chain of runs on Windows: an anonymous pipe (synchronous, as a program's standard
// handles are), neither end inheritable until a start hands it over.
#include "ChainPipe.h"

#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// What the writer may put ahead of the reader, as a POSIX pipe holds.
constexpr DWORD kPipeBytes = 64 * 1024;

}  // namespace

std::error_code CreateChainPipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!::CreatePipe(&reader, &writer, nullptr, kPipeBytes)) return LastWin32Error();
  read_end.reset(AsNative(reader));
  write_end.reset(AsNative(writer));
  return {};
}

}  // namespace spawnlink::os
