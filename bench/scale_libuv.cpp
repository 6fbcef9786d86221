// bench-scale-libuv: many children at once in one host, on libuv's loop (POSIX, Linux), as a
// host that a general event library makes. One thread and one uv_loop_t; each child is started
// with uv_spawn, its three streams on pipes that libuv makes; standard output and error are read
// with uv_read_start into one 64 KiB buffer the host keeps, lines are found with memchr. A slot
// whose child has ended (exit callback, both pipes closed) starts the workload's next child.
//
//   bench-scale-libuv --workload long|short --n N [--runs R] [--writer PATH]
//
// Prints the result line of HostFigures (host=libuv ...); the exit status is 1 when a run failed
// or a line is missing, 2 on a bad command line. See ScaleWorkload.h for the workloads.
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HostFigures.h"
#include "LineCounter.h"
#include "ScaleWorkload.h"

namespace {

using namespace spawnlink::bench;

class Host;

struct Slot {
  Host* host = nullptr;
  std::size_t index = 0;
  uv_process_t process{};
  uv_pipe_t pipes[3]{};  // standard input, output, error
  LineCounter counters[2];
  int open_handles = 0;  // handles not yet closed: the process and the three pipes
  bool failed = false;
};

class Host {
 public:
  explicit Host(const ScaleWorkload& workload)
      : workload_(workload), slots_(static_cast<std::size_t>(workload.at_once)) {
    for (const auto& word : workload.child) argv_.push_back(const_cast<char*>(word.c_str()));
    argv_.push_back(nullptr);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].host = this;
      slots_[i].index = i;
    }
  }

  int Run() {
    if (int rc = uv_loop_init(&loop_); rc != 0) {
      std::fprintf(stderr, "bench-scale-libuv: uv_loop_init: %s\n", uv_strerror(rc));
      return 1;
    }
    figures_.Start();
    for (std::size_t i = 0; i < slots_.size(); ++i) StartNext(slots_[i]);
    figures_.Sample(true);
    uv_run(&loop_, UV_RUN_DEFAULT);
    figures_.Stop();
    uv_loop_close(&loop_);
    return figures_.Report("libuv", workload_, lines_, failed_);
  }

 private:
  static Slot& SlotOf(uv_handle_t* handle) { return *static_cast<Slot*>(handle->data); }

  // Starts the workload's next child in `slot`, if any is left; a start that fails counts as a
  // failed run and the slot tries the next one.
  void StartNext(Slot& slot) {
    while (started_ < workload_.runs) {
      ++started_;
      if (Spawn(slot)) {
        figures_.Sample();
        return;
      }
      ++failed_;
    }
  }

  bool Spawn(Slot& slot) {
    slot.counters[0] = LineCounter{};
    slot.counters[1] = LineCounter{};
    slot.failed = false;
    uv_stdio_container_t stdio[3];
    for (int i = 0; i < 3; ++i) {
      uv_pipe_init(&loop_, &slot.pipes[i], 0);
      slot.pipes[i].data = &slot;
      stdio[i].flags = static_cast<uv_stdio_flags>(UV_CREATE_PIPE |
                                                   (i == 0 ? UV_READABLE_PIPE : UV_WRITABLE_PIPE));
      stdio[i].data.stream = reinterpret_cast<uv_stream_t*>(&slot.pipes[i]);
    }
    uv_process_options_t options{};
    options.exit_cb = &Host::Exited;
    options.file = argv_[0];
    options.args = argv_.data();
    options.stdio_count = 3;
    options.stdio = stdio;
    slot.process.data = &slot;
    slot.open_handles = 4;
    if (int rc = uv_spawn(&loop_, &slot.process, &options); rc != 0) {
      std::fprintf(stderr, "bench-scale-libuv: uv_spawn: %s\n", uv_strerror(rc));
      // The handles are closed still; once they are, the slot counts the run as failed and
      // starts the next one (Closed).
      slot.failed = true;
      uv_close(reinterpret_cast<uv_handle_t*>(&slot.process), &Host::Closed);
      for (auto& pipe : slot.pipes) uv_close(reinterpret_cast<uv_handle_t*>(&pipe), &Host::Closed);
      return true;
    }
    for (int i = 1; i < 3; ++i) {
      uv_read_start(reinterpret_cast<uv_stream_t*>(&slot.pipes[i]), &Host::Alloc, &Host::Read);
    }
    return true;
  }

  static void Alloc(uv_handle_t* handle, std::size_t, uv_buf_t* buf) {
    Host& host = *SlotOf(handle).host;
    *buf = uv_buf_init(host.buffer_.data(), static_cast<unsigned>(host.buffer_.size()));
  }

  static void Read(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
    Slot& slot = SlotOf(reinterpret_cast<uv_handle_t*>(stream));
    const int which = reinterpret_cast<uv_pipe_t*>(stream) == &slot.pipes[1] ? 0 : 1;
    if (n > 0) {
      slot.counters[which].Feed(buf->base, static_cast<std::size_t>(n), false,
                                [](std::string_view) {});
      return;
    }
    if (n == 0) return;  // nothing this time (EAGAIN)
    if (n != UV_EOF) slot.failed = true;
    slot.counters[which].End();
    uv_close(reinterpret_cast<uv_handle_t*>(stream), &Host::Closed);
  }

  static void Exited(uv_process_t* process, std::int64_t status, int signal) {
    Slot& slot = SlotOf(reinterpret_cast<uv_handle_t*>(process));
    if (status != 0 || signal != 0) slot.failed = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&slot.pipes[0]), &Host::Closed);
    uv_close(reinterpret_cast<uv_handle_t*>(process), &Host::Closed);
  }

  static void Closed(uv_handle_t* handle) {
    Slot& slot = SlotOf(handle);
    if (--slot.open_handles > 0) return;
    Host& host = *slot.host;
    host.figures_.Sample();
    if (slot.failed) ++host.failed_;
    for (auto& counter : slot.counters) host.lines_ += counter.lines();
    host.StartNext(slot);
  }

  const ScaleWorkload& workload_;
  std::vector<char*> argv_;
  std::vector<Slot> slots_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  uv_loop_t loop_{};
  long started_ = 0;
  long failed_ = 0;
  std::uint64_t lines_ = 0;
  HostFigures figures_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto workload = ScaleWorkloadOrUsage("bench-scale-libuv", argc, argv);
  if (!workload) return 2;
  Host host(*workload);
  return host.Run();
}
