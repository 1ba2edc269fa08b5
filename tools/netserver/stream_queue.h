// The lines queued for one standard stream of the process, bounded in bytes, with the
// counts of the lines dropped while it was full.
#pragma once
#include <cstddef>
#include <string>

namespace netserver {

// Guarded by the lock of the output it belongs to; only the writer thread takes bytes off it.
struct StreamQueue {
  // What a line is, for the counts: an event (or a line of the program's own), a trace of
  // the library's, a line of standard error.
  enum Kind { kEvent, kTrace, kError, kKinds };
  explicit StreamQueue(size_t cap) : capacity(cap) {}
  size_t Left() const { return queued.size() - head; }
  // Queues line (already escaped) and "\n"; true when the queue was empty, so the writer
  // must be woken.
  bool Push(Kind kind, const std::string& line);
  // After the stream took bytes: the counts of what was dropped go behind what it still has
  // to take, once they fit, and lines are taken again from then on.
  void Report();
  // The next piece to write: at most PIPE_BUF bytes (a pipe that polls writable takes that
  // many without blocking), ending behind a line where one ends within them, so that a line
  // of that size goes out in one write and nothing written beside it cuts it.
  std::string Chunk() const;
  // The stream took n bytes of the chunk.
  void Took(size_t n);
  // Closes a stream that cannot be written any more; lines go nowhere from then on.
  void GiveUp();

  const size_t capacity;
  int fd = -1;  // the stream the process was given
  std::string queued;  // the bytes from head on are still to be written
  size_t head = 0;
  long dropped[kKinds] = {};
  bool full = false;     // a line was dropped, and its count is not queued yet
  bool midLine = false;  // the last write ended inside a line
};

}  // namespace netserver
