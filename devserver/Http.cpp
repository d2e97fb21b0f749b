#include "devserver/Http.h"

#include <sys/mman.h>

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
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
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
// Read buffers from this size on are pages mapped for them alone, so that freeing one gives its
// memory back to the system at once: the heap keeps what it frees for later allocations, and
// thousands of closed 64 KiB headers once left 230 MB with the process.
constexpr std::size_t kMappedBytes = 16 * 1024;
// A read buffer that grew past this is given back before the connection's next request.
constexpr std::size_t kKeptBufferBytes = kMappedBytes;
constexpr std::size_t kMaxRead = 64 * 1024;  // one read takes at most this

template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, bytes);
  }
  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
};
using ReadBuffer = beast::basic_flat_buffer<PageAllocator<char>>;

}  // namespace

struct HttpServer::Impl {
  HttpLimits limits;
  Handler handler;
  ErrorBody errorBody;
  LogLine log;
  // Declared before the io_contexts: connections still queued there when they are destroyed
  // decrement these counters.
  std::atomic<int> connections{0};
  std::mutex addressesMutex;
  std::map<asio::ip::address, int> perAddress;  // open connections by peer address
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

  Impl(HttpLimits l, Handler h, ErrorBody e, LogLine g)
      : limits(l),
        handler(std::move(h)),
        errorBody(std::move(e)),
        log(std::move(g)),
        contexts(MakeContexts(l.threads)),
        acceptor(*contexts[0]),
        acceptRetry(*contexts[0]) {}

  void Accept();

  // A place for one more connection from `peer`, or false when the address has its share.
  bool TakeAddress(const asio::ip::address& peer) {
    if (limits.maxConnectionsPerAddress <= 0) return true;
    std::lock_guard lock(addressesMutex);
    int& n = perAddress[peer];
    if (n >= limits.maxConnectionsPerAddress) return false;
    ++n;
    return true;
  }
  void ReleaseAddress(const asio::ip::address& peer) {
    if (limits.maxConnectionsPerAddress <= 0) return;
    std::lock_guard lock(addressesMutex);
    auto it = perAddress.find(peer);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
  }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, int loop, asio::ip::address peer)
      : server_(server),
        loop_(loop),
        peer_(peer),
        stream_(std::move(socket)),
        buffer_(std::max<std::size_t>(HeaderCap(server.limits), 4096)) {}
  ~Connection() {
    server_.ReleaseAddress(peer_);
    --server_.connections;
  }

  void Start() { WaitForRequest(); }
  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  const HttpLimits& limits() const { return server_.limits; }
  static std::size_t HeaderCap(const HttpLimits& l) {
    return std::min<std::size_t>(l.maxHeaderBytes, 1u << 30);
  }

  // Between requests: one deadline, from the connect or the last answer to the end of the next
  // request's header section. An idle or a slow client is closed when it passes; no timer
  // of its own for the idle wait.
  void WaitForRequest() {
    parser_.emplace();
    parser_->header_limit(std::uint32_t(HeaderCap(limits())));
    parser_->body_limit(limits().maxBodyBytes);
    headerSeen_ = false;
    if (buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
    stream_.expires_after(std::chrono::seconds(limits().idleSeconds));
    Parse();  // a pipelined request may be buffered already
  }

  void ReadSome() {
    const std::size_t room = buffer_.max_size() - buffer_.size();
    // Only a header section, one chunk line or the trailer section waits here whole; the
    // parser stops a header section at the cap itself.
    if (room == 0) return Refuse(431);
    const std::size_t free = buffer_.capacity() - buffer_.size();
    const std::size_t n = std::min({room, kMaxRead, std::max<std::size_t>(512, free)});
    stream_.async_read_some(buffer_.prepare(n),
                            [self = shared_from_this()](error_code ec, std::size_t got) {
                              self->buffer_.commit(got);
                              // Closed, reset or timed out: a request cut short gets no answer.
                              if (ec) return self->Close();
                              self->Parse();
                            });
  }

  // Status for a failed parse, or 0 when the connection just ends.
  static int StatusOf(const error_code& ec) {
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    if (ec.category() != http::make_error_code(http::error::header_limit).category()) return 0;
    return 400;
  }

  // Hands the buffered bytes to the parser, then answers, refuses or reads on. Whatever the
  // parser throws (a field longer than its fields can hold, no memory) refuses this request.
  void Parse() {
    int refuse = 0;
    bool waitForContinue = false;
    std::string fault;
    try {
      while (!parser_->is_done() && buffer_.size() > 0) {
        error_code ec;
        const std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::need_more) break;
        if (ec) {
          refuse = StatusOf(ec);
          if (refuse == 0) return Close();
          break;
        }
        if (!headerSeen_ && parser_->is_header_done()) {
          headerSeen_ = true;
          if ((refuse = TakeHeader()) != 0) break;
          if (!parser_->is_done()) {
            stream_.expires_after(std::chrono::seconds(limits().readSeconds));
            // Clients that wait for the go-ahead before a large body would otherwise stall a
            // second.
            if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
              waitForContinue = true;
              break;
            }
          }
        }
        if (used == 0) break;
      }
    } catch (const std::length_error& e) {
      refuse = 431;
      fault = e.what();
    } catch (const std::exception& e) {
      refuse = 400;
      fault = e.what();
    }
    if (!fault.empty())
      Log("a request from " + Peer() + " refused with " + std::to_string(refuse) + ": " + fault);
    if (refuse) return Refuse(refuse);
    if (parser_->is_done()) return OnRequest();
    if (waitForContinue) return SendContinue();
    ReadSome();
  }

  // What the request's header section decides: what trailer fields, read with the body, may
  // not change. A status to refuse it with, or 0.
  int TakeHeader() {
    const auto& req = parser_->get();
    if (std::size_t(std::distance(req.begin(), req.end())) > limits().maxHeaderLines) return 431;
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
    version_ = req.version();
    keepWanted_ = req.keep_alive();
    return 0;
  }

  void SendContinue() {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                      [self = shared_from_this()](error_code e, std::size_t) {
                        if (e) return self->Close();
                        self->Parse();
                      });
  }

  void OnRequest() {
    request_.body = std::move(parser_->get().body());
    keep_ = keepWanted_ && ++served_ < limits().keepAliveRequests;
    parser_.reset();
    replied_ = false;
    try {
      // Only the connection is captured, so the reply fits std::function's own storage.
      server_.handler(request_, [self = shared_from_this()](HttpResponse answer) {
        if (self->replied_.exchange(true)) return;  // answered already (the handler threw)
        // On the connection's own loop: at once when the handler replied there, else queued.
        if (HttpServer::WorkerIndex() == self->loop_) return self->Send(std::move(answer));
        asio::post(self->stream_.get_executor(),
                   [self, answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
      });
    } catch (const std::exception& e) {
      Log("a request from " + Peer() + " failed with 500: " + e.what());
      if (!replied_.exchange(true)) Refuse(500);
    }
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

  std::string Peer() const {
    error_code ignored;
    return peer_.to_string(ignored);
  }
  void Log(const std::string& line) const {
    if (server_.log) server_.log("devserver: " + line);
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
    stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(4096, buffer_.max_size())),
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
  const asio::ip::address peer_;
  beast::tcp_stream stream_;
  ReadBuffer buffer_;  // bytes read and not parsed yet, at most the header cap
  std::optional<http::request_parser<http::string_body>> parser_;
  bool headerSeen_ = false;  // the request's header section has been taken
  HttpRequest request_;      // the request being answered
  std::string head_;         // the answer's header section
  std::string body_;         // the answer's body, until written
  unsigned version_ = 11;
  bool keepWanted_ = false;           // the request asks to keep the connection
  bool keep_ = false;                 // the answer being sent keeps the connection open
  std::atomic<bool> replied_{false};  // the request being answered has its answer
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
    error_code peerError;
    const auto peer = socket.remote_endpoint(peerError).address();
    if (peerError || connections.load() >= limits.maxConnections || !TakeAddress(peer)) {
      error_code ignored;
      socket.close(ignored);
    } else {
      ++connections;
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // small answers must not wait for acks
      // Started on its own loop's thread: nothing of a connection runs anywhere else.
      auto connection = std::make_shared<Connection>(*this, std::move(socket), loop, peer);
      asio::post(connection->executor(), [connection] { connection->Start(); });
    }
    Accept();
  });
}

HttpServer::HttpServer(HttpLimits limits, Handler handler, ErrorBody errorBody, LogLine log)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), std::move(errorBody),
                                   std::move(log))) {}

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
      // The last line of defence: what a handler lets escape costs its connection (dropped
      // with the handler), never the worker or the process.
      for (;;) {
        std::string what;
        try {
          s.contexts[i]->run();
          break;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
          what = "an exception of unknown type";
        }
        if (s.log)
          s.log("devserver: worker " + std::to_string(i) + " caught from its loop: " + what);
      }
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
