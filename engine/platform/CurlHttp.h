#pragma once
// The HTTP client on libcurl's multi interface: no threads, nothing blocks. Send() starts a
// transfer, Poll() (once a frame) moves every transfer on and completes the finished ones.
//
// On the wire: the caller's headers go out in the given order. libcurl itself adds "Host" and
// "Accept: */*" before them and, for a POST, "Content-Length" and (unless the caller gives one)
// "Content-Type" after them; it never adds "Expect". A form POST is url-encoded with
// curl_easy_escape and typed application/x-www-form-urlencoded, also when the form is empty.
// Redirects are not followed. HTTPS always verifies the peer and the host name; plain http:// is
// only allowed to loopback (127.0.0.0/8, localhost, [::1]).
//
// A poll takes in at most kFrameReceiveBytes of answers (the transfer that passes the mark
// finishes its piece): receiving costs the frame thread, and a burst of pictures over a fast
// link would otherwise cost a frame tens of milliseconds. The rest waits, paused, for the next
// frame: 4 MB a frame is 240 MB/s at 60 frames a second, more than any link of a player.
//
// Pictures: download the bytes with Send() and decode the body with DecodeImage (engine/Image.h).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Http.h"

namespace engine {

class CurlHttpClient : public HttpClient {
 public:
  static constexpr size_t kFrameReceiveBytes = size_t(4) << 20;

  // `frameReceiveBytes`: what one poll takes in at most (tests take less to see the pauses).
  explicit CurlHttpClient(size_t frameReceiveBytes = kFrameReceiveBytes);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::shared_ptr<HttpExchange> Send(HttpRequest request) override;
  void Poll() override;
  int inFlight() const override;

  // Waits up to maxMs for socket activity (curl_multi_poll). Only for helpers such as
  // PollUntilDone; the frame loop never waits.
  void WaitForActivity(int maxMs) override;

 private:
  struct Transfer;
  void Complete(Transfer* t, HttpResponse response);

  void* multi_ = nullptr;  // CURLM*
  size_t frameReceiveBytes_;
  size_t frameBudget_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::vector<std::shared_ptr<HttpExchange>> refused_;  // complete at the next Poll()
  std::vector<std::string> refusals_;                   // their error texts
};

// Polls until the exchange is done or maxMs have passed; true if done. For tests and tools.
bool PollUntilDone(HttpClient& client, HttpExchange& exchange, int maxMs);

// Whether a plain-http host is a loopback one: 127.0.0.0/8, "localhost", "[::1]" / "::1".
bool IsLoopbackHost(std::string_view host);

// The URL reduced to what a log line may show: scheme, host, port and path; no user info, query
// or fragment. An unparsable URL gives "<malformed URL>".
std::string UrlForLog(const std::string& url);

}  // namespace engine
