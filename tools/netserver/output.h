// The server's standard output through a bounded buffer that one writer thread empties, so
// that a standard output nobody reads (a paused terminal, a stalled log shipper) holds up
// neither the serving nor the stop. The library's own traces (printf on standard output) go
// the same way: descriptor 1 becomes a pipe the writer thread drains into the buffer, and the
// standard output the process was given is kept for the writer alone.
// A line that finds the buffer full is dropped and counted; once there is room again,
// "EVENT DROPPED:<count>" goes out before the next line.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace netserver {

class Output {
 public:
  enum { kDefaultBytes = 1 << 20 };
  explicit Output(size_t capacity = kDefaultBytes);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Takes descriptor 1 over and starts the writer; false (and nothing printed) when the
  // process has no standard output or no pipe and thread for it.
  bool Start();
  // Queues one line (without its "\n"); never waits for standard output.
  void Line(const std::string& line);
  // Writes out what is queued, for at most withinMs while standard output takes it, and ends
  // the writer. A writer stuck inside a write is left to the process's exit.
  void Stop(int withinMs);

  struct State;  // shared with the writer thread, which may outlive the object

 private:
  std::shared_ptr<State> state_;
  std::thread writer_;
};

}  // namespace netserver
