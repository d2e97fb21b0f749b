/*
 * Answers HTTP requests on loopback from one background thread, which takes connections in turn,
 * parses each request, asks the responder for a reply, records the request and then writes the
 * answer. The constructor starts that thread only once the socket and the wake pipe are ready. The
 * test's thread and the server's thread share the responder and the recorded requests, both
 * guarded by one mutex. Stopping writes a byte into the pipe to end the wait for connections,
 * joins the thread and only then closes the descriptors.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

// A client that stalls mid-request must not hang the server (and the test) for long.
constexpr int kIoTimeoutMs = 5000;
// Compared before each read, so a head can pass this by up to one 8192-byte read before the
// connection is given up.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

// Appends whatever one read yields. A timeout, an error and a client that closed its end all give
// false, and the timeout starts afresh with each call.
bool ReadSome(int fd, std::string& into) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
  char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, size_t(n));
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone away into an error here; otherwise SIGPIPE could end the whole test process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parses the head (request line and header lines, without the blank line). False if malformed.
bool ParseHead(const std::string& head, RecordedRequest& r) {
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' ');
  // For "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters
  // "/a?b=1", split below into path "/a" and query "b=1".
  size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  r.version = line.substr(sp2 + 1);
  size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? "" : r.target.substr(q + 1);

  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // The last header has no line end of its own, because the caller cuts the head before the
    // blank line. Its end is the head's end, and the step of 2 past it ends the loop.
    if (end == std::string::npos) end = head.size();
    std::string h = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = h.find(':');
    if (colon == std::string::npos) return false;
    size_t v = colon + 1;
    while (v < h.size() && (h[v] == ' ' || h[v] == '\t')) ++v;
    r.headers.emplace_back(h.substr(0, colon), h.substr(v));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

LoopbackServer::LoopbackServer() : LoopbackServer(nullptr) {}

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Port 0 lets the system pick a free port, and getsockname reads back which one. If any step
  // fails, listenFd_ stays -1, which is what ok() reports, and no thread is started.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  // Set before the thread starts, since Serve() reads the descriptor without taking the lock.
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  Stop();
}

std::string LoopbackServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void LoopbackServer::RespondWith(int status, std::string body, std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(contentType);
  SetResponder([reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::optional<RecordedRequest> LoopbackServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool LoopbackServer::WaitForRequests(size_t n, int maxMs) const {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, so the server can record meanwhile. The result is false if the
  // time runs out with fewer than n requests.
  return recorded_.wait_for(lock, std::chrono::milliseconds(maxMs),
                            [&] { return requests_.size() >= n; });
}

void LoopbackServer::Stop() {
  if (thread_.joinable()) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &b, 1);
    // Joining waits for a connection already being handled. The descriptors are closed after it,
    // so the thread never polls a closed or reused one; setting them to -1 lets a second call pass
    // through harmlessly.
    thread_.join();
  }
  for (int* fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void LoopbackServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the listening socket, so a stop wins over a client that is
    // waiting to be accepted.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLIN) {
      int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      HandleConnection(conn);
      ::close(conn);
    }
  }
}

void LoopbackServer::HandleConnection(int fd) {
  std::string data;
  size_t headEnd;
  // The whole buffer is searched after each read, so a blank line split between two reads is still
  // found.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead || !ReadSome(fd, data)) return;
  }
  RecordedRequest r;
  if (!ParseHead(data.substr(0, headEnd), r)) {
    WriteAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  size_t length = 0;
  if (auto cl = r.Header("Content-Length")) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(cl->c_str(), &end, 10);
    // Refuses a value without digits, one with anything after them ("12x", or "12 " with its kept
    // trailing blank) and one over the limit. A number too big for the type becomes its maximum
    // and so fails the last test.
    if (end == cl->c_str() || *end != '\0' || v > kMaxBody) {
      WriteAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    length = size_t(v);
  } else if (auto te = r.Header("Transfer-Encoding"); te && Lower(*te) != "identity") {
    // Not needed by our client (it always sends a length); say so rather than misread.
    WriteAll(fd, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // A client that sent this header may hold its body back until it gets the interim answer, so it
  // must go out before the body is read.
  if (auto expect = r.Header("Expect"); expect && Lower(*expect) == "100-continue")
    WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  // The read that completed the head may have brought part of the body along; it starts after the
  // 4 bytes of the blank line.
  r.body = data.substr(headEnd + 4);
  while (r.body.size() < length)
    if (!ReadSome(fd, r.body)) return;
  // Drops bytes beyond the declared length; without a Content-Length the body is empty.
  r.body.resize(length);

  Responder responder;
  {
    // Only the copy is made under the lock. The responder runs without it, so it may call
    // requests() or SetResponder() without deadlock.
    std::lock_guard lock(mutex_);
    responder = responder_;
  }
  Reply reply = responder ? responder(r) : Reply{200, "", "text/plain", {}, false};
  {
    // Recorded before answering, so a client that has its answer can read the record at once.
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
  }
  recorded_.notify_all();
  // A dropped request has been recorded by now, so tests can still count it.
  if (reply.dropConnection) return;

  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  // A HEAD answer carries the length of the body but not the body itself.
  if (r.method != "HEAD") out += reply.body;
  WriteAll(fd, out);
  ::shutdown(fd, SHUT_WR);
}

// Binds without ever listening. Returns 0 if no port could be had.
int ClosedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace testsupport
