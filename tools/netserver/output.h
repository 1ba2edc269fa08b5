// The server's standard output and standard error through bounded queues that one writer
// thread empties, so that a stream nobody reads (a paused terminal, a stalled log shipper that
// took both streams) holds up neither the serving nor the stop. What the library writes goes
// the same way: descriptors 1 and 2 become pipes that the writer drains, and the streams the
// process was given are kept for the writer alone.
// Standard output carries "EVENT <event>", the program's own lines and "TRACE <line>" for
// each line the library wrote on descriptor 1; standard error each line written on
// descriptor 2. One line is one event or trace: a peer's bytes in an event are escaped
// (EscapeLine), and the control bytes of a library line too.
// A line that finds its queue full is dropped and counted. As soon as the stream takes bytes
// again, also during the stop's flush, the writer adds the counts itself: "EVENT DROPPED:<n>"
// (events) and "TRACE DROPPED:<n>" (traces) on standard output, "kestrum-netserver: dropped
// <n> lines" on standard error.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace netserver {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no socket or pipe
// of the program takes a standard descriptor's number (the library's calls take 0 for none).
void KeepStandardDescriptors();

class Output {
 public:
  enum { kDefaultBytes = 1 << 20, kErrorBytes = 1 << 18 };
  explicit Output(size_t capacity = kDefaultBytes, size_t errorCapacity = kErrorBytes);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Takes descriptors 1 and 2 over and starts the writer; false (and the descriptors left
  // as they were) when there is no pipe or thread for it.
  bool Start();
  // Queues "EVENT <event>", the event escaped; never waits for standard output.
  void Event(const std::string& event);
  // Queues one line of the program's own (without its "\n"), escaped like an event.
  void Line(const std::string& line);
  // Writes out what is queued, for at most withinMs while the streams take it, and ends the
  // writer. A writer stuck inside a write is left to the process's exit. Descriptor 1 then
  // writes to /dev/null, descriptor 2 to the standard error the process was given.
  void Stop(int withinMs);

  struct State;  // shared with the writer thread, which may outlive the object

 private:
  // Queues a line that is escaped already.
  void Queue(const std::string& line);

  std::shared_ptr<State> state_;
  std::thread writer_;
};

}  // namespace netserver
