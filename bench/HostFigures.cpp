/*
 * Measures what a scale run costs the host process. Start takes a forced sample and then reads the
 * process CPU time and the monotonic clock. Sample is called repeatedly and raises the peak thread
 * and descriptor counts read from /proc, no faster than its own spacing allows. Stop takes a last
 * forced sample, stops both clocks and reads peak resident memory. Report prints one line and
 * turns failed runs or missing lines into exit status 1, subtracting the main-thread CPU time that
 * Sample charged to sample_cpu_ns_ from the process CPU time, so the calls belong in the order
 * Start, Sample, Stop, Report.
 */
#include "HostFigures.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "BenchClock.h"
#include "ScaleWorkload.h"

namespace spawnlink::bench {

namespace {

// Samples are at least this far apart, and at least kSampleSpacing times their own cost, so that
// reading /proc (thousands of descriptors at N = 1000) takes at most 1/kSampleSpacing of the time.
constexpr std::int64_t kSampleIntervalNs = 10'000'000;
// Example: a reading that costs 0.3 ms of thread CPU puts the next one 50 × 0.3 = 15 ms later,
// past the 10 ms floor; readings cheaper than 0.2 ms keep the floor.
constexpr std::int64_t kSampleSpacing = 50;

std::int64_t ThreadCpuNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Owns a directory stream for its scope.
class Directory {
 public:
  explicit Directory(const char* path) : dir_(opendir(path)) {}
  ~Directory() {
    if (dir_ != nullptr) closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const noexcept { return dir_; }

 private:
  DIR* dir_;
};

// Open descriptors of this process, without the one the listing itself uses.
long OpenDescriptors() {
  Directory dir("/proc/self/fd");
  if (dir.get() == nullptr) return -1;
  // The listing's own descriptor shows up in /proc/self/fd while it is read, so its number as text
  // is skipped by name.
  const std::string own = std::to_string(dirfd(dir.get()));
  long count = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == own) continue;
    ++count;
  }
  return count;
}

// The number after `key` in /proc/self/status ("Threads:", "VmHWM:"), or -1.
long StatusField(const char* key) {
  std::FILE* file = std::fopen("/proc/self/status", "re");
  if (file == nullptr) return -1;
  long value = -1;
  char line[256];
  const std::size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, key_length) == 0) {
      // strtol skips the blanks after the key, so a line such as "Threads:   12" gives 12; a key
      // never found leaves -1.
      value = std::strtol(line + key_length, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return value;
}

}  // namespace

void HostFigures::Start() {
  Sample(true);
  // Reset after Start's forced sample, so that only readings taken inside the measured span are
  // subtracted from cpu.
  sample_cpu_ns_ = 0;  // outside the span measured
  start_cpu_ = CpuSeconds();
  start_ns_ = MonotonicNs();
}

void HostFigures::Sample(bool force) {
  const std::int64_t now = MonotonicNs();
  if (!force && now < next_sample_ns_) return;
  const std::int64_t cpu_before = ThreadCpuNs();
  peak_threads_ = std::max(peak_threads_, StatusField("Threads:"));
  peak_fds_ = std::max(peak_fds_, OpenDescriptors());
  const std::int64_t cost = ThreadCpuNs() - cpu_before;
  sample_cpu_ns_ += cost;
  next_sample_ns_ = MonotonicNs() + std::max(kSampleIntervalNs, kSampleSpacing * cost);
}

void HostFigures::Stop() {
  Sample(true);
  stop_ns_ = MonotonicNs();
  stop_cpu_ = CpuSeconds();
  // VmHWM is already a high-water mark kept by the kernel, so one reading at Stop gives the peak.
  peak_rss_kib_ = StatusField("VmHWM:");
}

int HostFigures::Report(const std::string& host, const ScaleWorkload& workload, std::uint64_t lines,
                        long failed_runs) const {
  const std::uint64_t expected = workload.ExpectedLines();
  const double sample_cpu = Seconds(sample_cpu_ns_);
  std::printf(
      "host=%s workload=%s n=%ld runs=%ld wall=%.3f cpu=%.3f threads=%ld fds=%ld rss_kib=%ld "
      "sample_cpu=%.3f lines=%llu expected=%llu failed=%ld\n",
      host.c_str(), workload.name.c_str(), workload.at_once, workload.runs,
      Seconds(stop_ns_ - start_ns_), stop_cpu_ - start_cpu_ - sample_cpu, peak_threads_, peak_fds_,
      peak_rss_kib_, sample_cpu, static_cast<unsigned long long>(lines),
      static_cast<unsigned long long>(expected), failed_runs);
  // Flushed before anything goes to standard error, so the result line comes first when both
  // streams share one destination.
  std::fflush(stdout);
  if (failed_runs > 0) {
    std::fprintf(stderr, "bench-scale-%s: %ld runs failed\n", host.c_str(), failed_runs);
    return 1;
  }
  if (lines != expected) {
    std::fprintf(stderr, "bench-scale-%s: %llu lines delivered, %llu expected\n", host.c_str(),
                 static_cast<unsigned long long>(lines), static_cast<unsigned long long>(expected));
    return 1;
  }
  return 0;
}

}  // namespace spawnlink::bench
