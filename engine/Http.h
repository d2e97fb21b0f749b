#pragma once
// HTTP exchanges, polled once a frame on the main thread (no threads). A routine waits for one
// with `co_await exchange;` (engine/Routine.h), then reads its response.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // GET or POST
  std::string url;             // full URL, query included
  HeaderList headers;          // sent in this order
  // Body: either url-encoded form fields (encoded by the client), or a raw body.
  bool isForm = false;
  std::vector<std::pair<std::string, std::string>> form;
  std::string body;
  long timeoutMs = 30000;
  // The answer's body may be at most this long (0: the client's own cap); a longer one fails the
  // exchange with "answer too large" as soon as it passes the mark, so it is never held whole.
  std::size_t maxBodyBytes = 0;
};

struct HttpResponse {
  bool transportOk = false;  // an answer arrived (any status)
  long status = 0;
  std::string body;
  std::string error;      // transport error text, or "HTTP <status>" for status >= 400
  bool tooLarge = false;  // stopped at the request's maxBodyBytes (or the client's cap)
  // True for a 2xx answer that arrived.
  bool ok() const { return transportOk && status >= 200 && status < 300; }
};

class HttpExchange {
 public:
  bool Done() const { return done_; }
  const HttpResponse& response() const { return response_; }
  const HttpRequest& request() const { return request_; }

  // For implementations.
  explicit HttpExchange(HttpRequest r) : request_(std::move(r)) {}
  void Finish(HttpResponse r) {
    response_ = std::move(r);
    done_ = true;
  }

 private:
  HttpRequest request_;
  HttpResponse response_;
  bool done_ = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts an exchange; it completes during a later Poll(). Refused requests (plain http:// to
  // a host other than loopback, malformed URLs) complete at the next Poll() with an error.
  virtual std::shared_ptr<HttpExchange> Send(HttpRequest request) = 0;
  // Advances every exchange in flight; called by the world at the start of every frame.
  virtual void Poll() = 0;
  virtual int inFlight() const = 0;
  // Waits up to maxMs for an answer, where the client can: for helpers that step frames without
  // a display (bots, tools). The frame loop never waits; neither can a browser's client.
  virtual void WaitForActivity(int /*maxMs*/) {}
};

}  // namespace engine
