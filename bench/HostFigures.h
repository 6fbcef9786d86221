#pragma once
// What a whole scale run costs the host process, for the scale benchmark's hosts (POSIX, Linux:
// the figures come from /proc and getrusage):
//   wall      monotonic seconds from Start to Stop
//   cpu       user + system seconds of every thread of the host over that span (RUSAGE_SELF),
//             without the time Sample itself took on the main thread
//   threads   the most threads seen (/proc/self/status Threads)
//   fds       the most open descriptors seen (/proc/self/fd, without the one that lists them)
//   rss_kib   the peak resident memory of the process (VmHWM), read at Stop
// Threads and descriptors are sampled: the hosts call Sample after each start and at each end of
// a child, and Sample reads /proc at most once every 10 ms (less often when a reading costs more
// than 0.2 ms) unless forced.
#include <cstdint>
#include <string>

namespace spawnlink::bench {

struct ScaleWorkload;

class HostFigures {
 public:
  // Takes the first sample and starts the clocks.
  void Start();
  // Reads threads and descriptors when the time for the next reading has come, or when `force`.
  void Sample(bool force = false);
  // Takes a last sample and stops the clocks.
  void Stop();

  // Prints the result line
  //   host=H workload=W n=N runs=R wall=S cpu=S threads=T fds=F rss_kib=K sample_cpu=S
  //   lines=L expected=E failed=F
  // and returns the exit status: 0 when no run failed and every line arrived, 1 otherwise (with
  // the reason on standard error).
  int Report(const std::string& host, const ScaleWorkload& workload, std::uint64_t lines,
             long failed_runs) const;

 private:
  std::int64_t start_ns_ = 0;
  std::int64_t stop_ns_ = 0;
  double start_cpu_ = 0;
  double stop_cpu_ = 0;
  std::int64_t next_sample_ns_ = 0;
  std::int64_t sample_cpu_ns_ = 0;  // main-thread CPU time spent inside Sample
  long peak_threads_ = 0;
  long peak_fds_ = 0;
  long peak_rss_kib_ = 0;
};

}  // namespace spawnlink::bench
