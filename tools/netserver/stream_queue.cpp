#include "tools/netserver/stream_queue.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>

namespace netserver {
namespace {
// What a queue keeps free for the counts of the dropped, so that they always fit.
enum { kMarkRoom = 128 };
}  // namespace

bool StreamQueue::Push(Kind kind, const std::string& line) {
  if (fd < 0) return false;
  const size_t left = Left();
  // Once a line has been dropped, the lines behind it are too until the stream has taken
  // some and the count is queued: a short line squeezed in would come before the count of
  // lines older than it.
  if (full || left + line.size() + 1 + kMarkRoom > capacity) {
    full = true;
    ++dropped[kind];
    return false;
  }
  queued += line;
  queued += '\n';
  return left == 0;
}

void StreamQueue::Report() {
  if (!full) return;
  static const char* const kMarks[kKinds] = {"EVENT DROPPED:", "TRACE DROPPED:", "kestrum-netserver: dropped "};
  std::string marks;
  for (int k = 0; k < kKinds; ++k)
    if (dropped[k]) marks += kMarks[k] + std::to_string(dropped[k]) + (k == kError ? " lines\n" : "\n");
  if (Left() + marks.size() > capacity) return;
  queued += marks;
  std::fill(dropped, dropped + kKinds, 0);
  full = false;
}

std::string StreamQueue::Chunk() const {
  size_t n = std::min<size_t>(Left(), PIPE_BUF);
  if (n < Left()) {
    const size_t end = queued.rfind('\n', head + n - 1);
    if (end != std::string::npos && end >= head) n = end + 1 - head;
  }
  return queued.substr(head, n);
}

void StreamQueue::Took(size_t n) {
  midLine = queued[head + n - 1] != '\n';
  head += n;
  if (head == queued.size() || head > capacity / 2) {
    queued.erase(0, head);
    head = 0;
  }
  Report();
}

void StreamQueue::GiveUp() {
  queued.clear();
  head = 0;
  full = false;
  midLine = false;
  close(fd);
  fd = -1;
}

}  // namespace netserver
