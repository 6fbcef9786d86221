// bench-guard-memory: what a host's first run that dies with it costs the host's memory. The host
// touches MIB mebibytes, starts one run (`sleep 60`) with KillOnHostExit on or off, then writes
// every byte of that memory again, as a program with a large heap goes on working after it has
// started a child. Prints the time of that rewrite and the resident size (VmRSS) of the host's
// host-death guard: after the start, after the rewrite, and after the host has freed its memory.
// POSIX only: the guard is found, and its size read, in /proc.
//
//   bench-guard-memory MIB [on|off]     (on by default)
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

namespace {

// The pid of this process's guard, found among the processes it holds a pidfd of; -1 when there
// is none.
long GuardPid() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("Pid:", 0) != 0) continue;
      const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (pid > 0 && std::getline(comm, name) && name == "spawnlink-guard") return pid;
    }
  }
  return -1;
}

// VmRSS of `pid` in KiB; -1 when it cannot be read.
long ResidentKiB(long pid) {
  if (pid < 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-guard-memory MIB [on|off]\n");
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10) << 20;
  const bool guarded = argc < 3 || std::strcmp(argv[2], "off") != 0;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("bench-guard-memory: mmap");
    return 1;
  }
  auto* data = static_cast<unsigned char*>(memory);
  std::memset(data, 1, bytes);

  spawnlink::TSpawnlink link(nullptr);
  link.SetCommandLine("/bin/sleep 60");
  link.SetKillOnHostExit(guarded);
  bool ended = false;
  link.SetOnExit([&](spawnlink::TSpawnlink&, std::int32_t) { ended = true; });
  if (!link.Execute()) {
    std::fprintf(stderr, "bench-guard-memory: the child did not start: %s\n",
                 link.LastError().message().c_str());
    return 1;
  }
  const long guard = GuardPid();
  if (guarded && guard < 0) {
    std::fprintf(stderr, "bench-guard-memory: no guard found\n");
    return 1;
  }
  const long after_start = ResidentKiB(guard);

  const auto started = std::chrono::steady_clock::now();
  std::memset(data, 2, bytes);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // Read back, so that the rewrite cannot be left out.
  unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; i += 4096) sum += data[i];
  const long after_rewrite = ResidentKiB(guard);
  ::munmap(memory, bytes);
  const long after_free = ResidentKiB(guard);

  link.Terminate();
  while (!ended) spawnlink::CheckSynchronize(std::chrono::milliseconds(100));
  std::printf(
      "mib=%zu guard=%s rewrite_s=%.4f guard_rss_kib=%ld guard_rss_after_rewrite_kib=%ld "
      "guard_rss_after_free_kib=%ld check=%u\n",
      bytes >> 20, guarded ? "on" : "off", took.count(), after_start, after_rewrite, after_free,
      sum == (bytes / 4096) * 2 ? 1u : 0u);
  return 0;
}
