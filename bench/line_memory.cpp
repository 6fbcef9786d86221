// bench-line-memory: the host's peak memory for one long line. A TSpawnlink on a plain loop runs
// bench-writer for one line of LENGTH bytes (LF included) and keeps it once, in a TStringList
// sink, as a host that shows or stores its lines does. Prints the line's length and the host's
// peak resident memory (VmHWM) in KiB and as a multiple of the line. POSIX only: VmHWM is read
// from /proc.
//
//   bench-line-memory [LENGTH]      (default 268435457: 256 MiB of letters and an LF)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/Strings.h>

namespace {

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string length = argc > 1 ? argv[1] : "268435457";
  spawnlink::TStringList lines;
  spawnlink::TSpawnlink link(nullptr);
  link.SetCommandLine("bench-writer");  // beside this program
  link.SetOption("1 " + spawnlink::QuoteArgument(length));
  link.SetLineFeedChar(spawnlink::TLFChar::LF);
  link.SetStdOutLines(&lines);
  bool ended = false;
  int exit_code = -1;
  link.SetOnExit([&](spawnlink::TSpawnlink&, std::int32_t code) {
    ended = true;
    exit_code = code;
  });
  if (!link.Execute()) {
    std::fprintf(stderr, "bench-line-memory: bench-writer did not start\n");
    return 1;
  }
  while (!ended) spawnlink::CheckSynchronize(std::chrono::milliseconds(100));
  const std::size_t kept = lines.Count() == 1 ? lines[0].size() + 1 : 0;  // with its LF
  if (exit_code != 0 || kept != std::stoul(length)) {
    std::fprintf(stderr, "bench-line-memory: expected one line of %s bytes, got %zu lines\n",
                 length.c_str(), lines.Count());
    return 1;
  }
  const long peak = PeakResidentKiB();
  std::printf("line=%zu peak_kib=%ld peak_per_line=%.2f\n", kept, peak,
              static_cast<double>(peak) * 1024.0 / static_cast<double>(kept));
  return 0;
}
