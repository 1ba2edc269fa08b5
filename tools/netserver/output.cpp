#include "tools/netserver/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

namespace netserver {
namespace {
using Clock = std::chrono::steady_clock;
// Room for the traces between two looks of the writer; a trace line that never ends is
// passed on in pieces of kLongestTrace.
enum { kTracePipeBytes = 1 << 18, kLongestTrace = 1 << 16 };

void Wake(int fd) {
  const uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {
    // The eventfd is full only when it has been signalled already.
  }
}
}  // namespace

struct Output::State {
  explicit State(size_t cap) : capacity(cap) {}
  ~State() {
    for (int fd : {out, traces, wake})
      if (fd >= 0) close(fd);
  }
  // Queues line and "\n" (mu held); true when the queue was empty, so the writer must be woken.
  bool Push(const std::string& line);
  // Takes what the library wrote on descriptor 1 off the pipe, as lines; false when there
  // was nothing.
  bool TakeTraces();
  // Closes a standard output that cannot be written any more; lines go nowhere from then on.
  void GiveUpOutput();
  void Run();

  const size_t capacity;
  int out = -1;     // the standard output the process was given
  int traces = -1;  // the read end of the pipe descriptor 1 now is
  int wake = -1;    // an eventfd: a line was queued, or the stop began
  std::mutex mu;
  std::condition_variable ended;
  // Guarded by mu:
  std::string queued;  // the bytes from head on are still to be written
  size_t head = 0;
  long dropped = 0;
  bool full = false;  // a line was dropped, and nothing has been written since
  bool stopping = false, done = false;
  Clock::time_point deadline;
  // The writer's alone:
  std::string partial;  // the start of a trace line whose end has not come yet
};

bool Output::State::Push(const std::string& line) {
  if (out < 0) return false;
  const size_t left = queued.size() - head;
  const std::string mark = dropped ? "EVENT DROPPED:" + std::to_string(dropped) + "\n" : "";
  // Once a line has been dropped, the lines behind it are too until standard output has
  // taken some: a short line squeezed in would claim room that is not there.
  if (full || left + mark.size() + line.size() + 1 > capacity) {
    full = true;
    ++dropped;
    return false;
  }
  queued += mark;
  queued += line;
  queued += '\n';
  dropped = 0;
  return left == 0;
}

bool Output::State::TakeTraces() {
  char buf[65536];
  ssize_t n = read(traces, buf, sizeof buf);
  if (n <= 0) return false;
  std::lock_guard<std::mutex> l(mu);
  for (ssize_t at = 0; at < n;) {
    const char* end = static_cast<const char*>(std::memchr(buf + at, '\n', static_cast<size_t>(n - at)));
    const ssize_t stop = end ? end - buf : n;
    partial.append(buf + at, static_cast<size_t>(stop - at));
    at = end ? stop + 1 : n;
    if (end || partial.size() >= kLongestTrace) {
      Push(partial);
      partial.clear();
    }
  }
  return true;
}

void Output::State::GiveUpOutput() {
  // Standard output is gone (closed, or an error): what is queued goes nowhere.
  std::lock_guard<std::mutex> l(mu);
  queued.clear();
  head = 0;
  close(out);
  out = -1;
}

void Output::State::Run() {
  std::string chunk;
  for (;;) {
    int timeoutMs = -1;
    bool finishing = false;
    {
      std::lock_guard<std::mutex> l(mu);
      const size_t left = queued.size() - head;
      if (stopping) {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0) break;
        timeoutMs = static_cast<int>(ms);
        finishing = left == 0;
      }
      // Written without the lock, a piece at a time: a pipe that polls writable takes PIPE_BUF
      // bytes without blocking.
      chunk.assign(queued, head, std::min<size_t>(left, PIPE_BUF));
    }
    // Traces written just before the stop are still passed on; then the writer ends.
    if (finishing && !TakeTraces()) break;
    pollfd p[3] = {{traces, POLLIN, 0}, {wake, POLLIN, 0}, {chunk.empty() ? -1 : out, POLLOUT, 0}};
    if (poll(p, 3, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) {
      uint64_t n;
      if (read(wake, &n, sizeof n) < 0) {
        // Already read: nothing to clear.
      }
    }
    if (p[0].revents) TakeTraces();
    if (p[2].revents & POLLOUT) {
      ssize_t w = write(out, chunk.data(), chunk.size());
      if (w > 0) {
        std::lock_guard<std::mutex> l(mu);
        head += static_cast<size_t>(w);
        full = false;
        if (head == queued.size() || head > capacity / 2) {
          queued.erase(0, head);
          head = 0;
        }
      } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // Its reader went away (EPIPE; the program ignores SIGPIPE) or it broke.
        GiveUpOutput();
      }
    } else if (p[2].revents) {
      GiveUpOutput();
    }
  }
  std::lock_guard<std::mutex> l(mu);
  done = true;
  ended.notify_all();
}

Output::Output(size_t capacity) : state_(std::make_shared<State>(capacity)) {}

Output::~Output() { Stop(0); }

bool Output::Start() {
  if (writer_.joinable() || fcntl(1, F_GETFD) < 0) return false;
  State& s = *state_;
  int p[2];
  s.out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.out < 0 || s.wake < 0 || pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  s.traces = p[0];
  fcntl(s.traces, F_SETPIPE_SZ, static_cast<int>(kTracePipeBytes));
  try {
    writer_ = std::thread([st = state_] { st->Run(); });
  } catch (const std::system_error&) {
    close(p[1]);
    return false;
  }
  // The library's printf goes into the pipe, a line at a time, and never waits there: the
  // writer takes it off at once, and were the pipe full, the trace would be lost instead.
  std::fflush(stdout);
  dup2(p[1], 1);
  close(p[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return true;
}

void Output::Line(const std::string& line) {
  State& s = *state_;
  bool wake;
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (s.out < 0 || s.stopping) return;
    wake = s.Push(line);
  }
  if (wake) Wake(s.wake);
}

void Output::Stop(int withinMs) {
  if (!writer_.joinable()) return;
  State& s = *state_;
  {
    std::lock_guard<std::mutex> l(s.mu);
    s.stopping = true;
    s.deadline = Clock::now() + std::chrono::milliseconds(withinMs);
  }
  Wake(s.wake);
  bool done;
  {
    std::unique_lock<std::mutex> l(s.mu);
    done = s.ended.wait_for(l, std::chrono::milliseconds(withinMs + 200), [&] { return s.done; });
  }
  if (done)
    writer_.join();
  else
    writer_.detach();  // it holds the state; the process's exit ends it
  // What is printed from now on (stdio's last flush at the exit) goes nowhere, and never into
  // a pipe that nobody reads any more.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    std::fflush(stdout);
    dup2(null, 1);
    close(null);
  }
}

}  // namespace netserver
