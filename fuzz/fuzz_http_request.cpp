// The reference backend's reading of HTTP requests: the service's own HTTP server, in process on
// loopback with its default limits, gets each input as the bytes of one connection (then the
// client's end of sending) and must answer and close.
//
// Framing lengths reach past what a small input holds through runs: the byte 0xff followed by
// a count c and a byte b stands for (c + 1) x 512 bytes b (at most 1 MiB in all), so a trailer
// field of 66,000 bytes costs four bytes of input.
//
// Beyond "no crash": every answer is one of the server's own statuses in a well-formed answer,
// the connection ends within the wait, and nothing reaches the worker's last line of defence
// (what a request raises must end that request).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "devserver/Http.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(std::min<std::size_t>(detail.size(), 400)),
               detail.data());
  std::abort();
}

std::atomic<bool> g_escaped{false};

int Port() {
  static const int port = [] {
    devserver::HttpLimits limits;
    limits.threads = 1;
    // Reachable from a static for the whole run: the leak check sees no loss.
    static auto* server = new devserver::HttpServer(
        limits,
        [](const devserver::HttpRequest& r, devserver::HttpServer::Reply reply) {
          reply({200, "{\"bytes\":" + std::to_string(r.body.size()) + "}"});
        },
        [](int status) { return "{\"status\":" + std::to_string(status) + "}"; },
        [](const std::string& line) {
          if (line.find("caught from its loop") != std::string::npos) g_escaped = true;
        });
    std::string error;
    const auto bound = server->Start("127.0.0.1", 0, error);
    if (!bound) Fail("the server did not start", error);
    return *bound;
  }();
  return port;
}

std::string Expand(const uint8_t* data, size_t size) {
  constexpr std::size_t kMax = 1 << 20;
  std::string out;
  for (size_t i = 0; i < size && out.size() < kMax; ++i) {
    if (data[i] == 0xff && i + 2 < size) {
      out.append(std::min<std::size_t>((std::size_t(data[i + 1]) + 1) * 512, kMax - out.size()),
                 char(data[i + 2]));
      i += 2;
    } else {
      out.push_back(char(data[i]));
    }
  }
  return out;
}

// Sends `request` and reads until the server closes, both at once (a pipelined input's answers
// must not back up behind its own sending). Everything received.
std::string Exchange(const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0) Fail("no socket", std::strerror(errno));
  // Without blocking: the fuzzer's own signals interrupt blocking calls.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) Fail("cannot connect", std::strerror(errno));
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (!(p.revents & POLLOUT) || error != 0) Fail("cannot connect", std::strerror(error));
  }
  std::string received;
  std::size_t sent = 0;
  bool sending = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    if (sending && sent == request.size()) {
      ::shutdown(fd, SHUT_WR);
      sending = false;
    }
    if (std::chrono::steady_clock::now() > deadline)
      Fail("the server neither answered nor closed; it sent", received);
    pollfd p{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (sending && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0)
        sent += std::size_t(n);
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        sending = false;  // the server closed early: it may still have answered
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[16384];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.append(chunk, std::size_t(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        break;  // closed, or reset after a refusal
      }
    }
  }
  ::close(fd);
  return received;
}

// The answers one after another: a status line of ours, fields, a Content-Length body.
void CheckAnswers(std::string_view in) {
  while (!in.empty()) {
    const auto end = in.find("\r\n\r\n");
    if (end == std::string_view::npos) Fail("an answer cut short", in);
    const std::string_view head = in.substr(0, end + 4);
    if (head.size() < 12 || !(head.starts_with("HTTP/1.1 ") || head.starts_with("HTTP/1.0 ")))
      Fail("not a status line", head);
    const int status = std::atoi(std::string(head.substr(9, 3)).c_str());
    if (status == 100) {
      in.remove_prefix(head.size());
      continue;
    }
    if (status != 200 && status != 400 && status != 413 && status != 431 && status != 500)
      Fail("a status the server does not give", head);
    const auto cl = head.find("\r\nContent-Length: ");
    if (cl == std::string_view::npos) Fail("an answer without its length", head);
    const std::size_t length = std::strtoul(std::string(head.substr(cl + 18)).c_str(), nullptr, 10);
    if (in.size() < head.size() + length) Fail("an answer's body cut short", in);
    in.remove_prefix(head.size() + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string request = Expand(data, size);
  CheckAnswers(Exchange(request));
  if (g_escaped) Fail("an exception escaped its request", request);
  return 0;
}
