#pragma once
// The service's HTTP/1.1 layer: an event-driven server on a fixed pool of worker threads.
// Connections cost a socket and a buffer, not a thread, so slow or idle clients cannot starve
// busy ones. Every limit below turns an abusive client into a short answer or a closed
// connection, never unbounded memory or a stuck worker.
//
// A request is read by our own loop over Beast's parser, so that whatever the parser (or the
// handler) throws ends that request alone: a fault of the framing answers 400, 413 or 431, one
// the parser throws on 431 or 400, a throwing handler 500, each with one log line, and the
// connection closes after the answer. Whatever still escapes is caught around the worker's event
// loop and logged; the worker runs on. A connection's read buffer holds at most the header cap
// (the header section, or one chunk line, or the trailer section: a chunk line or a trailer
// past it is refused with 431); a buffer that grew past a few pages is given back to the system
// before the next request and when the connection closes.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

struct HttpLimits {
  int threads = 8;                         // workers that parse requests and run handlers
  std::size_t maxBodyBytes = 64 * 1024;    // larger bodies: 413
  std::size_t maxHeaderBytes = 64 * 1024;  // request line and header fields together: 431
  std::size_t maxHeaderLines = 100;        // header fields: 431
  int keepAliveRequests = 1000;            // requests on one connection before it is closed
  int idleSeconds = 5;        // from the connect or the last answer to the next request's header
  int readSeconds = 10;       // to receive a request's body
  int writeSeconds = 10;      // whole answer
  int maxConnections = 4096;  // open connections; more are closed at once
  // Open connections from one address; more from it are closed at once (0: no such cap). Behind
  // a balancer every client has the balancer's address.
  int maxConnectionsPerAddress = 512;
};

struct HttpRequest {
  std::string method;
  std::string path;   // the target up to '?'
  std::string query;  // the raw text after '?', or empty
  std::string authorization;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON text, unless `contentType` says otherwise
  // A fixed text (a literal): answers name one of a few types, and copying it cost an
  // allocation per answer.
  std::string_view contentType = "application/json;charset=utf-8";
};

class HttpServer {
 public:
  // Sends the answer; called once, from any thread. Until then the request stays valid and the
  // connection waits (its worker serves its other connections meanwhile).
  using Reply = std::function<void(HttpResponse)>;
  // Runs on the worker threads, several at once. It may reply at once or hand the request to
  // another thread that replies later.
  using Handler = std::function<void(const HttpRequest&, Reply)>;
  // The JSON body of an answer the server gives itself (400, 413, 431, 500).
  using ErrorBody = std::function<std::string(int status)>;
  // Takes the server's own log lines (a request that raised an exception); called from the
  // worker threads, never with a request's header values or body.
  using LogLine = std::function<void(const std::string&)>;

  HttpServer(HttpLimits limits, Handler handler, ErrorBody errorBody, LogLine log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0: an ephemeral port) and starts the workers. The bound port, or nothing
  // with `error` set.
  std::optional<int> Start(const std::string& host, int port, std::string& error);
  // Stops accepting, drops open connections and joins the workers. Idempotent. A reply that
  // comes later is dropped; replies must not come after the server is destroyed.
  void Stop();

  // 0 to threads-1 on a worker thread of a running server, -1 on any other thread.
  static int WorkerIndex();

  struct Impl;  // the connections' view of the server; defined in Http.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
