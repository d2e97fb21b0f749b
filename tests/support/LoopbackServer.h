#pragma once
// A tiny blocking HTTP/1.1 server on 127.0.0.1 for tests. It runs in its own thread, records every
// request exactly as it arrived (header order and the raw query string included, which general
// purpose servers lose) and answers through a programmable responder. One connection at a time,
// one request per connection ("Connection: close").
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line: path plus "?query" if any
  std::string path;    // target up to '?'
  std::string query;   // raw text after '?', not decoded; empty if none
  std::string version;
  // In the order received. Names keep their case; values lose leading blanks only, so a trailing
  // blank ("Bearer ") is still visible to a test.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (case-insensitive), or nothing.
  std::optional<std::string> Header(const std::string& name) const;
  // Header names in order, for order checks.
  std::vector<std::string> HeaderNames() const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  // Close the connection without answering (a server that dies mid-exchange).
  bool dropConnection = false;
};

class LoopbackServer {
 public:
  using Responder = std::function<Reply(const RecordedRequest&)>;

  // Binds 127.0.0.1 on an ephemeral port and starts serving. Answers 200 with an empty body until
  // a responder is set. Check ok() (a failure to bind is reported there, not thrown).
  LoopbackServer();
  explicit LoopbackServer(Responder responder);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string BaseUrl() const;

  void SetResponder(Responder responder);
  // Every request gets this answer.
  void RespondWith(int status, std::string body, std::string contentType = "application/json");

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  std::optional<RecordedRequest> LastRequest() const;
  void ClearRequests();
  // Waits (at most maxMs) until at least n requests have been recorded.
  bool WaitForRequests(size_t n, int maxMs) const;

  // Stops serving and joins the thread; idempotent.
  void Stop();

 private:
  void Serve();
  void HandleConnection(int fd);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RecordedRequest> requests_;
  Responder responder_;
};

// A loopback port with nothing listening on it (bound once, then closed), for "unreachable" cases.
int ClosedLoopbackPort();

}  // namespace testsupport
