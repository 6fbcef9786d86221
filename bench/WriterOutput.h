#pragma once
// Standard output and standard error of bench-writer as raw byte streams: what is written reaches
// the pipe unchanged (no LF turned into CR LF). Each platform has its own writer_output_*.cpp.
#include <cstddef>

namespace spawnlink::bench {

enum class OutputStream { Out, Err };

// Puts both streams into binary mode where the platform has a text mode; call before writing.
void UseBinaryOutput() noexcept;

// Writes all `size` bytes with blocking writes; false on a write error.
bool WriteAll(OutputStream stream, const char* data, std::size_t size) noexcept;

}  // namespace spawnlink::bench
