// Example server on the library's socket calls, one thread per connection. A few acceptors
// wait at the listening socket; the one that takes a connection serves it while another
// takes its place at the door, so a peer that is slow to send its first message holds only
// its own thread.
// It answers a net packet with a packet of the same command and data, a WebSocket text with
// the same text (a terminal text with its command and value), and an HTTP request with the
// test page for "/" and an echo of method, target and body otherwise (HEAD: the headers
// alone). A request the library refuses gets an HTTP error with a short text and the
// connection ends: "408 Request Timeout" (not whole in time), "413 Content Too Large",
// "431 Request Header Fields Too Large", "501 Not Implemented" (a transfer coding),
// "400 Bad Request" (anything else). A connection with nothing received for the idle time-out
// is closed (a WebSocket peer gets close 1001); one whose peer takes nothing of an answer for
// the send time-out is ended.
// A waiting connection sleeps in poll until its peer sends, its idle time ends or the server
// stops, and holds neither a data area nor its last message meanwhile, so an idle peer costs
// little more than its thread's stack.
#pragma once
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/netserver/output.h"

namespace netserver {

class Server {
 public:
  // Events kept for Events() and WaitFor(): the most recent ones, each cut to its first
  // kKeptEventBytes bytes.
  enum { kKeptEvents = 1000, kKeptEventBytes = 1024, kDefaultIdleSeconds = 300, kDefaultSendSeconds = 60 };

  ~Server();
  // Listens on port (0: any free port); false when the port cannot be had.
  bool Start(int port);
  // Prints every event on out as it happens (nullptr: nowhere).
  void SetOutput(Output* out) { out_ = out; }
  // Connections with nothing received for this long are closed.
  void SetIdleTimeout(int seconds) { idleMs_ = seconds * 1000; }
  // A send that makes no progress for this long ends its connection: each connection's
  // SO_SNDTIMEO. Unset (or 0) it stays the library's own, which FV_SocketAccept sets; the
  // program sets kDefaultSendSeconds unless told otherwise.
  void SetSendTimeout(int seconds) { sendMs_ = seconds * 1000; }
  // Ends every connection and returns once all the server's threads have ended, whatever
  // its peers are doing: true. With withinMs >= 0 it returns after that long at the latest,
  // false while a thread has not ended (one blocked where no shutdown reaches it); the server
  // is then left as it is, for the process's exit to end.
  bool Stop(int withinMs = -1);
  int Port() const { return port_; }
  // What peers sent, the most recent kKeptEvents in order: "NET:<cmd>,<sn>,<data>",
  // "WS:<text>", "HTTP:<method> <target> <body>", "ERR:<kind>:<code>" for a refused message
  // (a refused net packet, or one whose echo cannot be built, is answered with command 0xFE
  // and the text "ERROR:<code>"), "IDLE:<kind>" for a connection closed for its silence,
  // "ERR:ACCEPT:<errno>" for an accept that failed. A longer event keeps its first
  // kKeptEventBytes bytes followed by "...(<n> bytes)".
  std::vector<std::string> Events();
  // Waits (at most timeoutMs) for a kept event that begins with prefix; the event or "".
  std::string WaitFor(const std::string& prefix, int timeoutMs);
  // Events ever recorded under a key: "NET:<cmd>", "WS", "HTTP", "ERR:<kind>:<code>", "IDLE:<kind>".
  long Count(const std::string& key);
  // Connections served to their end, and those being served now.
  int Finished() const { return finished_; }
  int Active();

 private:
  enum Wait { kReadable, kGone, kIdle };
  using Clock = std::chrono::steady_clock;
  void Acceptor();
  // An accept that failed with errno err: out of descriptors (or memory), the acceptors
  // pause until a connection ends or a short while has passed, instead of spinning on a
  // listening socket that stays readable.
  void AcceptFailed(int err);
  // Holds the acceptor at the door while the pause lasts.
  void WaitOutPause();
  // Waits at most timeoutMs (< 0: no limit) for sock to become readable (or to end):
  // 1 when it did (at once when the library holds bytes of the connection's already), 0 on
  // the time-out, -1 when the server stops (or the wait fails).
  int Poll(int sock, int timeoutMs);
  // The same for the socket alone, whatever the library holds of it.
  int PollSocket(int sock, int timeoutMs);
  // Shuts down every connection the server holds, also those an accept has not handed over.
  void ShutDownConnections();
  // An acceptor leaves the door for a connection: another is started when too few wait there.
  void LeaveDoor();
  // True when the acceptor goes back to wait at the door; false when enough wait there.
  bool BackToDoor();
  // Each takes the texts it is given, so that nothing of them stays while it waits.
  void Serve(int sock, std::string info);
  void ServeNetPack(int sock, std::string info);
  void ServeWebSocket(int sock);
  // request: "REQUEST:..,PARAM:..,BODYS:..\r\n", or "ERROR:<code>\r\n" for a refused one.
  void ServeHttp(int sock, std::string request);
  // Answers one request text (or refuses it); false when the connection is over.
  bool AnswerHttp(int sock, const std::string& request);
  // Answers a refused HTTP request (its library code) and ends the connection cleanly.
  void RefuseHttp(int sock, int code);
  // Waits for bytes on a connection of the kind ("NET", "WS", "HTTP").
  Wait WaitReadable(int sock, const char* kind);
  // key: what Count() counts the event under; the event is key followed by rest.
  void Record(const std::string& key, const std::string& rest = "");

  Output* out_ = nullptr;
  int idleMs_ = kDefaultIdleSeconds * 1000;
  int sendMs_ = 0;
  int listen_ = -1;
  int port_ = 0;
  int wake_ = -1;          // an eventfd that becomes readable, and stays so, on Stop
  DIR* fds_ = nullptr;     // /proc/self/fd, opened at the start: read again while out of descriptors
  std::atomic<bool> stop_{false};
  std::atomic<int> finished_{0};
  std::mutex door_;  // held by the one acceptor that watches the listening socket
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_:
  int threads_ = 0;  // acceptors and connections, every thread of the server
  int waiting_ = 0;  // acceptors at the door
  int active_ = 0;   // connections being served
  Clock::time_point pauseUntil_;  // no accept before this; a connection that ends clears it
  int trimmedAt_ = 0;             // finished_ when the allocator last gave memory back
  std::deque<std::string> events_;
  std::map<std::string, long> counts_;
};

// The page served for "/": opens a WebSocket back to the server, exchanges two texts and
// reports what came back as a last text "RESULT:<echo 1>|<echo 2>".
const char* TestPage();

}  // namespace netserver
