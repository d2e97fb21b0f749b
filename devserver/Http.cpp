#include "devserver/Http.h"

// Before Asio, whose awaitable header uses std::exchange without including it.
#include <utility>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

namespace devserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

thread_local int t_workerIndex = -1;

// Bytes of a refused request still read (and dropped) before closing, so that the client sees
// the answer instead of a connection reset.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

}  // namespace

struct HttpServer::Impl {
  HttpLimits limits;
  Handler handler;
  ErrorBody errorBody;
  // Declared before the io_contexts: connections still queued there when they are destroyed
  // decrement this counter.
  std::atomic<int> connections{0};
  // One event loop per worker, run by that worker alone: a connection lives on one loop, so its
  // handlers need no strand and the workers share no scheduler lock (one shared loop woke and
  // put to sleep its idle workers some 40 times per request). The acceptor sits on the first
  // loop and deals new connections out in turn.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::size_t nextContext = 0;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  std::vector<std::thread> workers;
  bool running = false;

  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(int n) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < std::max(1, n); ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  Impl(HttpLimits l, Handler h, ErrorBody e)
      : limits(l),
        handler(std::move(h)),
        errorBody(std::move(e)),
        contexts(MakeContexts(l.threads)),
        acceptor(*contexts[0]),
        acceptRetry(*contexts[0]) {}

  void Accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, int loop)
      : server_(server), loop_(loop), stream_(std::move(socket)) {}
  ~Connection() { --server_.connections; }

  void Start() { WaitForRequest(); }
  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  const HttpLimits& limits() const { return server_.limits; }

  // Between requests: one deadline, from the connect or the last answer to the end of the next
  // request's header section. An idle or a slow client is closed when it passes; no timer
  // of its own for the idle wait.
  void WaitForRequest() { ReadHeader(); }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(std::uint32_t(std::min<std::size_t>(limits().maxHeaderBytes, 1u << 30)));
    parser_->body_limit(limits().maxBodyBytes);
    stream_.expires_after(std::chrono::seconds(limits().idleSeconds));
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // Status for a failed read, or 0 when the connection just ends (closed, timed out).
  static int StatusOf(const error_code& ec) {
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == beast::error::timeout ||
        ec.category() != http::make_error_code(http::error::header_limit).category())
      return 0;
    return 400;
  }

  void OnHeader(error_code ec) {
    if (ec) return Refuse(StatusOf(ec));
    const auto& req = parser_->get();
    if (std::size_t(std::distance(req.begin(), req.end())) > limits().maxHeaderLines)
      return Refuse(431);
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      // Clients that wait for the go-ahead before a large body would otherwise stall a second.
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](error_code e, std::size_t) {
                          if (e) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (!parser_->is_done()) stream_.expires_after(std::chrono::seconds(limits().readSeconds));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->OnRequest(ec); });
  }

  void OnRequest(error_code ec) {
    if (ec) return Refuse(StatusOf(ec));
    auto& req = parser_->get();
    // The fields are assigned, not rebuilt: a kept connection reuses their storage.
    HttpRequest& r = request_;
    r.method.assign(View(req.method_string()));
    const std::string_view target(req.target().data(), req.target().size());
    const auto q = target.find('?');
    r.path.assign(target.substr(0, q));
    if (q != std::string_view::npos)
      r.query.assign(target.substr(q + 1));
    else
      r.query.clear();
    r.authorization.assign(View(req[http::field::authorization]));
    r.body = std::move(req.body());
    version_ = req.version();
    keep_ = req.keep_alive() && ++served_ < limits().keepAliveRequests;
    parser_.reset();
    // Only the connection is captured, so the reply fits std::function's own storage.
    server_.handler(r, [self = shared_from_this()](HttpResponse answer) {
      // On the connection's own loop: at once when the handler replied there, else queued.
      if (HttpServer::WorkerIndex() == self->loop_) return self->Send(std::move(answer));
      asio::post(self->stream_.get_executor(),
                 [self, answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
    });
  }

  void Refuse(int status) {
    if (status == 0) return Close();
    keep_ = false;
    version_ = 11;
    Send({status, server_.errorBody(status)});
  }

  // The header section by hand and the body beside it, in one gathered write: a general
  // message serializer cost more than the rest of a small answer's way out.
  void Send(HttpResponse answer) {
    head_.clear();
    head_ += "HTTP/";
    head_.push_back(char('0' + version_ / 10));
    head_.push_back('.');
    head_.push_back(char('0' + version_ % 10));
    head_.push_back(' ');
    AppendNumber(head_, std::size_t(answer.status));
    head_.push_back(' ');
    head_ += View(http::obsolete_reason(http::int_to_status(unsigned(answer.status))));
    head_ += "\r\nContent-Type: ";
    head_ += answer.contentType;
    if (version_ >= 11 && !keep_) head_ += "\r\nConnection: close";
    if (version_ < 11 && keep_) head_ += "\r\nConnection: keep-alive";
    head_ += "\r\nContent-Length: ";
    AppendNumber(head_, answer.body.size());
    head_ += "\r\n\r\n";
    body_ = std::move(answer.body);
    stream_.expires_after(std::chrono::seconds(limits().writeSeconds));
    const std::array<asio::const_buffer, 2> parts{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(stream_, parts, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->Close();
      if (!self->keep_) return self->Drain();
      self->WaitForRequest();
    });
  }

  static std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

  static void AppendNumber(std::string& out, std::size_t n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }

  // After the last answer: stop sending, read what the client still sends (bounded), close.
  void Drain() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    DrainSome();
  }
  void DrainSome() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kDrainBytes) return self->Close();
                              self->DrainSome();
                            });
  }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  HttpServer::Impl& server_;
  const int loop_;  // the worker whose event loop runs this connection
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;  // the request being answered
  std::string head_;     // the answer's header section
  std::string body_;     // the answer's body, until written
  unsigned version_ = 11;
  bool keep_ = false;  // the answer being sent keeps the connection open
  int served_ = 0;
  std::size_t drained_ = 0;
};

}  // namespace

void HttpServer::Impl::Accept() {
  const int loop = int(nextContext++ % contexts.size());
  asio::io_context& target = *contexts[std::size_t(loop)];
  acceptor.async_accept(target, [this, loop](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](error_code e) {
        if (!e) Accept();
      });
      return;
    }
    if (connections.load() >= limits.maxConnections) {
      error_code ignored;
      socket.close(ignored);
    } else {
      ++connections;
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // small answers must not wait for acks
      // Started on its own loop's thread: nothing of a connection runs anywhere else.
      auto connection = std::make_shared<Connection>(*this, std::move(socket), loop);
      asio::post(connection->executor(), [connection] { connection->Start(); });
    }
    Accept();
  });
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, ErrorBody errorBody)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), std::move(errorBody))) {}

HttpServer::~HttpServer() {
  Stop();
}

int HttpServer::WorkerIndex() {
  return t_workerIndex;
}

std::optional<int> HttpServer::Start(const std::string& host, int port, std::string& error) {
  Impl& s = *impl_;
  if (s.running) {
    error = "already running";
    return std::nullopt;
  }
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    error = "not an IP address: " + host;
    return std::nullopt;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    error_code ignored;
    s.acceptor.close(ignored);
    return std::nullopt;
  }
  const int bound = s.acceptor.local_endpoint(ec).port();
  s.running = true;
  s.Accept();
  for (std::size_t i = 0; i < s.contexts.size(); ++i) {
    s.guards.push_back(asio::make_work_guard(*s.contexts[i]));
    s.workers.emplace_back([&s, i] {
      t_workerIndex = int(i);
      s.contexts[i]->run();
      t_workerIndex = -1;
    });
  }
  return bound;
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.running = false;
  for (auto& c : s.contexts) c->stop();
  for (auto& t : s.workers) t.join();
  s.workers.clear();
  s.guards.clear();
  error_code ignored;
  s.acceptor.close(ignored);
}

}  // namespace devserver
