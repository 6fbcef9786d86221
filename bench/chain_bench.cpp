// bench-chain: one child's output into another child's input, through the host or past it.
//
//   bench-chain chain|relay -- WRITER ARGV... -- READER ARGV...
//       chain: WRITER's standard output is READER's standard input (SetOutputTo): the kernel
//              pipe carries every byte, the host only starts and reaps the two runs
//       relay: the host reads WRITER's lines (cut at LF) and sends each with SendText, its LF
//              put back, to READER's input, as a host without chains would
//   prints mode=<m> seconds=<s> cpu=<user+sys seconds> exits=<writer>,<reader> then READER's
//   own output lines as out=<line>
//
// READER is started first (a chain's receiver must run before its sender). seconds runs from just
// before the first Execute until both OnExit have fired; cpu is this process's own time over that
// span (not the children's). The exit status is 0 when both runs started and exited with 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

#include "BenchClock.h"

namespace {

using namespace spawnlink;
using namespace spawnlink::bench;

void Use(TSpawnlink& link, const std::vector<std::string>& argv) {
  link.SetCommandLine(QuoteArgument(argv.front()));
  std::string option;
  for (std::size_t i = 1; i < argv.size(); ++i) option += QuoteArgument(argv[i]) + " ";
  link.SetOption(option);
}

int Usage() {
  std::fprintf(stderr, "usage: bench-chain chain|relay -- WRITER ARGV... -- READER ARGV...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode != "chain" && mode != "relay") return Usage();
  std::vector<std::string> writer_argv, reader_argv;
  int part = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 && part < 2) {
      ++part;
      continue;
    }
    (part == 1 ? writer_argv : reader_argv).push_back(argv[i]);
  }
  if (part != 2 || writer_argv.empty() || reader_argv.empty()) return Usage();

  PlainEventLoop loop;
  TSpawnlink reader(nullptr);
  TSpawnlink writer(nullptr);
  Use(reader, reader_argv);
  Use(writer, writer_argv);
  reader.SetLineFeedChar(TLFChar::LF);
  writer.SetLineFeedChar(TLFChar::LF);
  std::vector<std::string> reader_lines;
  reader.SetOnGetStdOut([&](std::uint32_t, const String& line) { reader_lines.push_back(line); });
  bool lost = false;
  String relayed;  // one line on its way, its LF put back
  if (mode == "chain") {
    writer.SetOutputTo(&reader);
  } else {
    // The host holds what the reader has not taken yet: no line may be refused for room.
    reader.SetInputQueueLimit(std::size_t{4} << 30);
    writer.SetOnGetStdOut([&](std::uint32_t, const String& line) {
      relayed.assign(line);
      relayed.push_back('\n');
      lost = !reader.SendText(relayed) || lost;
    });
  }
  int ended = 0;
  std::int32_t writer_exit = -1, reader_exit = -1;
  writer.SetOnExit([&](TSpawnlink&, std::int32_t code) {
    writer_exit = code;
    ++ended;
    if (mode == "relay") reader.CloseInput();
  });
  reader.SetOnExit([&](TSpawnlink&, std::int32_t code) {
    reader_exit = code;
    ++ended;
  });

  const double cpu_before = CpuSeconds();
  const std::int64_t began = MonotonicNs();
  if (!reader.Execute()) {
    std::fprintf(stderr, "bench-chain: %s: %s\n", reader_argv.front().c_str(),
                 reader.LastError().message().c_str());
    return 1;
  }
  if (!writer.Execute()) {
    std::fprintf(stderr, "bench-chain: %s: %s\n", writer_argv.front().c_str(),
                 writer.LastError().message().c_str());
    reader.Terminate();
    loop.Run([&] { return ended == 1; });
    return 1;
  }
  loop.Run([&] { return ended == 2; });
  const double seconds = Seconds(MonotonicNs() - began);
  const double cpu = CpuSeconds() - cpu_before;
  std::printf("mode=%s seconds=%.3f cpu=%.3f exits=%d,%d%s\n", mode.c_str(), seconds, cpu,
              writer_exit, reader_exit, lost ? " lost=yes" : "");
  for (const std::string& line : reader_lines) std::printf("out=%s\n", line.c_str());
  return writer_exit == 0 && reader_exit == 0 && !lost ? 0 : 1;
}
