#include "tools/netserver/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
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
#include <vector>

#include "library/util/util.h"
#include "tools/netserver/stream_queue.h"

namespace netserver {
namespace {
using Clock = std::chrono::steady_clock;
// Room in each pipe for what the library writes between two looks of the writer; a line
// that never ends is passed on in pieces of kLongestPiece.
enum { kPipeBytes = 1 << 18, kLongestPiece = 1 << 16 };

void Wake(int fd) {
  const uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {
    // The eventfd is full only when it has been signalled already.
  }
}

bool SameFile(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
}  // namespace

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free number is fd itself.
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

struct Output::State {
  State(size_t cap, size_t errorCap) : out(cap), err(errorCap) {}
  ~State() {
    for (int fd : {out.fd, err.fd, traces, errors, wake})
      if (fd >= 0) close(fd);
  }
  // Takes what the library wrote on a pipe off it, as lines for queue; false when there was
  // nothing.
  bool TakeLines(int pipe, std::string* partial, StreamQueue* queue, StreamQueue::Kind kind, const char* prefix);
  void Run();

  StreamQueue out, err;     // standard output and standard error; guarded by mu
  bool shared = false;  // both are the same file (2>&1): neither cuts into a line of the other
  int traces = -1;   // the read end of the pipe descriptor 1 now is
  int errors = -1;   // the read end of the pipe descriptor 2 now is
  int wake = -1;     // an eventfd: a line was queued, or the stop began
  std::mutex mu;
  std::condition_variable ended;
  // Guarded by mu:
  bool stopping = false, done = false;
  Clock::time_point deadline;
  // The writer's alone: the start of a line whose end has not come yet, for each pipe.
  std::string tracePartial, errorPartial;
};

bool Output::State::TakeLines(int pipe, std::string* partial, StreamQueue* queue, StreamQueue::Kind kind,
                              const char* prefix) {
  char buf[65536];
  ssize_t n = read(pipe, buf, sizeof buf);
  if (n <= 0) return false;
  std::vector<std::string> lines;
  for (ssize_t at = 0; at < n;) {
    const char* end = static_cast<const char*>(std::memchr(buf + at, '\n', static_cast<size_t>(n - at)));
    const ssize_t stop = end ? end - buf : n;
    partial->append(buf + at, static_cast<size_t>(stop - at));
    at = end ? stop + 1 : n;
    if (end || partial->size() >= kLongestPiece) {
      // The library's lines hold no bytes of a peer unescaped; a control byte in them is
      // escaped all the same, and their backslashes stay as the library wrote them.
      std::string line = prefix;
      AppendEscapedLine(line, partial->data(), partial->size(), true);
      lines.push_back(std::move(line));
      partial->clear();
    }
  }
  std::lock_guard<std::mutex> l(mu);
  for (const std::string& line : lines) queue->Push(kind, line);
  return true;
}

void Output::State::Run() {
  StreamQueue* const queues[2] = {&out, &err};
  std::string chunks[2];
  for (;;) {
    int timeoutMs = -1;
    bool finishing = false;
    {
      std::lock_guard<std::mutex> l(mu);
      if (stopping) {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (ms <= 0) break;
        timeoutMs = static_cast<int>(ms);
        finishing = out.Left() == 0 && err.Left() == 0;
      }
      for (int i = 0; i < 2; ++i) chunks[i] = queues[i]->Left() ? queues[i]->Chunk() : std::string();
      // Into one file, a line begun on one stream is ended before the other writes.
      if (shared && out.midLine) chunks[1].clear();
      if (shared && err.midLine) chunks[0].clear();
    }
    // Lines written just before the stop are still passed on; then the writer ends.
    if (finishing) {
      const bool traced = TakeLines(traces, &tracePartial, &out, StreamQueue::kTrace, "TRACE ");
      if (!TakeLines(errors, &errorPartial, &err, StreamQueue::kError, "") && !traced) break;
    }
    pollfd p[5] = {{traces, POLLIN, 0},
                   {errors, POLLIN, 0},
                   {wake, POLLIN, 0},
                   {chunks[0].empty() ? -1 : out.fd, POLLOUT, 0},
                   {chunks[1].empty() ? -1 : err.fd, POLLOUT, 0}};
    if (poll(p, 5, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[2].revents) {
      uint64_t n;
      if (read(wake, &n, sizeof n) < 0) {
        // Already read: nothing to clear.
      }
    }
    if (p[0].revents) TakeLines(traces, &tracePartial, &out, StreamQueue::kTrace, "TRACE ");
    if (p[1].revents) TakeLines(errors, &errorPartial, &err, StreamQueue::kError, "");
    for (int i = 0; i < 2; ++i) {
      const short r = p[3 + i].revents;
      // The other stream's write just now may have begun a line into the same file.
      if (!r || (shared && queues[1 - i]->midLine)) continue;
      StreamQueue& s = *queues[i];
      // Written without the lock: only this thread takes bytes off the queue.
      const ssize_t w = r & POLLOUT ? write(s.fd, chunks[i].data(), chunks[i].size()) : 0;
      const int e = errno;
      const bool busy = w < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == EINTR);
      std::lock_guard<std::mutex> l(mu);
      if (w > 0)
        s.Took(static_cast<size_t>(w));
      else if (w < 0 ? !busy : !(r & POLLOUT))
        s.GiveUp();  // its reader went away (EPIPE; the program ignores SIGPIPE) or it broke
    }
  }
  std::lock_guard<std::mutex> l(mu);
  done = true;
  ended.notify_all();
}

Output::Output(size_t capacity, size_t errorCapacity) : state_(std::make_shared<State>(capacity, errorCapacity)) {}

Output::~Output() { Stop(0); }

bool Output::Start() {
  if (writer_.joinable() || fcntl(1, F_GETFD) < 0 || fcntl(2, F_GETFD) < 0) return false;
  State& s = *state_;
  int tp[2] = {-1, -1}, ep[2] = {-1, -1};
  s.out.fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  s.err.fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the writer, no line is queued: they go nowhere, and the library's straight to
  // the descriptors.
  auto fail = [&] {
    for (int* fd : {&tp[0], &tp[1], &ep[0], &ep[1], &s.out.fd, &s.err.fd})
      if (*fd >= 0) close(*fd);
    s.out.fd = s.err.fd = s.traces = s.errors = -1;
    return false;
  };
  if (s.out.fd < 0 || s.err.fd < 0 || s.wake < 0 || pipe2(tp, O_CLOEXEC | O_NONBLOCK) != 0 ||
      pipe2(ep, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail();
  s.traces = tp[0];
  s.errors = ep[0];
  fcntl(s.traces, F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
  fcntl(s.errors, F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
  s.shared = SameFile(s.out.fd, s.err.fd);
  try {
    writer_ = std::thread([st = state_] { st->Run(); });
  } catch (const std::system_error&) {
    return fail();
  }
  // The library's printf and its frame errors go into the pipes, a line at a time, and never
  // wait there: the writer takes them off at once, and were a pipe full, the line would be
  // lost instead.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(tp[1], 1);
  dup2(ep[1], 2);
  close(tp[1]);
  close(ep[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return true;
}

void Output::Event(const std::string& event) {
  std::string line = "EVENT ";
  AppendEscapedLine(line, event.data(), event.size());
  Queue(line);
}

void Output::Line(const std::string& line) { Queue(EscapeLine(line.data(), line.size())); }

void Output::Queue(const std::string& line) {
  State& s = *state_;
  bool wake;
  {
    std::lock_guard<std::mutex> l(s.mu);
    wake = s.out.Push(StreamQueue::kEvent, line);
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
  // What is printed from now on (stdio's last flush at the exit) goes nowhere on standard
  // output, and never into a pipe that nobody reads any more; standard error, where the
  // writer has ended, is the one the process was given again, for what the exit reports.
  std::fflush(stdout);
  std::fflush(stderr);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 1);
    dup2(done && s.err.fd >= 0 ? s.err.fd : null, 2);
    close(null);
  }
}

}  // namespace netserver
