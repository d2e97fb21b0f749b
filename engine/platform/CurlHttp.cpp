#include "engine/platform/CurlHttp.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/Log.h"

namespace engine {

namespace {

// An answer larger than this is cut off with an error rather than filling memory.
constexpr size_t kMaxResponseBytes = 64 * 1024 * 1024;

CURLM* Multi(void* p) {
  return static_cast<CURLM*>(p);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads one part of a parsed URL; empty when absent.
std::string UrlPart(CURLU* u, CURLUPart part) {
  // Stays null when the part is absent, which curl_free accepts. With flags 0 a port is returned
  // only if the URL spells it out.
  char* text = nullptr;
  std::string out;
  if (curl_url_get(u, part, &text, 0) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

struct ParsedUrl {
  bool ok = false;
  std::string scheme, host, port, path;
};

ParsedUrl ParseUrl(const std::string& url) {
  ParsedUrl p;
  CURLU* u = curl_url();
  if (!u) return p;
  // Flags 0 make libcurl reject a URL without a scheme, so "example.com/x" leaves ok false.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    p.scheme = Lower(UrlPart(u, CURLUPART_SCHEME));
    p.host = UrlPart(u, CURLUPART_HOST);
    p.port = UrlPart(u, CURLUPART_PORT);
    p.path = UrlPart(u, CURLUPART_PATH);
    p.ok = !p.scheme.empty() && !p.host.empty();
  }
  curl_url_cleanup(u);
  return p;
}

// A header that could split the request (CR, LF, NUL) or that has no usable name is refused.
bool HeaderIsSafe(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == ':' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t') return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

struct Received {
  std::string bytes;
  size_t limit = kMaxResponseBytes;
  CURL* easy = nullptr;
  bool sized = false;
  size_t* frameBudget = nullptr;  // the client's bytes left for this poll
  bool paused = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Received*>(user);
  size_t n = size * count;
  if (body->bytes.size() + n > body->limit) return 0;  // aborts the transfer
  if (body->frameBudget && *body->frameBudget == 0) {
    // The rest waits for the next frame; libcurl keeps these bytes and reads no more meanwhile.
    body->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (body->frameBudget) *body->frameBudget -= std::min(n, *body->frameBudget);
  if (!body->sized) {
    // A body of some MB grown piece by piece is copied and faulted in again at every doubling,
    // on the frame thread: its announced length (within the limit) is taken at once.
    body->sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0)
      body->bytes.reserve(std::min(size_t(length), body->limit));
  }
  body->bytes.append(data, n);
  return n;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct CurlHttpClient::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<HttpExchange> exchange;
  std::string postBody;  // must outlive the transfer (CURLOPT_POSTFIELDS does not copy)
  Received received;
  std::string logName;  // "GET http://host/path": no query, no header, never a secret
  char errorText[CURL_ERROR_SIZE] = {};

  // The easy handle must already be out of the multi handle here. It goes before the header list,
  // which it refers to until then.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

bool IsLoopbackHost(std::string_view host) {
  std::string h = Lower(host);
  if (h == "localhost" || h == "[::1]" || h == "::1") return true;
  in_addr addr{};
  if (inet_pton(AF_INET, h.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

std::string UrlForLog(const std::string& url) {
  ParsedUrl p = ParseUrl(url);
  if (!p.ok) return "<malformed URL>";
  std::string out = p.scheme + "://" + p.host;
  if (!p.port.empty()) out += ":" + p.port;
  return out + p.path;
}

CurlHttpClient::CurlHttpClient(size_t frameReceiveBytes)
    : frameReceiveBytes_(std::max<size_t>(1, frameReceiveBytes)), frameBudget_(frameReceiveBytes_) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) Log::Error("HTTP client could not start (curl_multi_init failed)");
}

CurlHttpClient::~CurlHttpClient() {
  // Whoever still holds an exchange sees it end instead of waiting forever.
  for (auto& t : transfers_) {
    curl_multi_remove_handle(Multi(multi_), t->easy);
    HttpResponse r;
    r.error = "request cancelled: HTTP client closed";
    t->exchange->Finish(std::move(r));
  }
  // Cleans up the easy handles, which has to happen before the multi handle goes.
  transfers_.clear();
  for (size_t i = 0; i < refused_.size(); ++i) {
    HttpResponse r;
    r.error = refusals_[i];
    refused_[i]->Finish(std::move(r));
  }
  if (multi_) curl_multi_cleanup(Multi(multi_));
}

std::shared_ptr<HttpExchange> CurlHttpClient::Send(HttpRequest request) {
  auto exchange = std::make_shared<HttpExchange>(std::move(request));
  const HttpRequest& req = exchange->request();
  bool knownMethod = req.method == "GET" || req.method == "POST";
  // An unknown method is caller text: keep it out of the log line.
  std::string logName = (knownMethod ? req.method : "<method>") + " " + UrlForLog(req.url);

  auto refuse = [&](const std::string& why) {
    Log::Warning("HTTP " + logName + " refused: " + why);
    // Completed from Poll(), like every other outcome, so callers see one path.
    refused_.push_back(exchange);
    refusals_.push_back("request refused: " + why);
    return exchange;
  };

  if (!knownMethod) return refuse("unsupported method");
  ParsedUrl url = ParseUrl(req.url);
  if (!url.ok) return refuse("malformed URL");
  if (url.scheme != "https" && url.scheme != "http") return refuse("only http and https are used");
  if (url.scheme == "http" && !IsLoopbackHost(url.host))
    return refuse("plain http is only allowed to loopback");
  for (const auto& [name, value] : req.headers)
    if (!HeaderIsSafe(name, value)) return refuse("malformed header");
  if (!multi_) return refuse("HTTP client not available");

  auto t = std::make_unique<Transfer>();
  t->exchange = exchange;
  t->logName = logName;
  t->easy = curl_easy_init();
  if (!t->easy) return refuse("could not create a transfer");

  for (const auto& [name, value] : req.headers) {
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  t->headers = curl_slist_append(t->headers, "Expect:");

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Plain http goes to loopback only; a proxy from the environment would read its headers (the
  // bearer token) in the clear. "" turns every proxy off, http_proxy and all_proxy included.
  if (url.scheme == "http") curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  if (req.maxBodyBytes > 0) t->received.limit = std::min(req.maxBodyBytes, kMaxResponseBytes);
  t->received.easy = e;
  t->received.frameBudget = &frameBudget_;
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t->received);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  long timeout = std::max(1L, req.timeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 15000L));

  if (req.method == "POST") {
    if (req.isForm) {
      for (const auto& [key, value] : req.form) {
        char* k = curl_easy_escape(e, key.data(), int(key.size()));
        char* v = curl_easy_escape(e, value.data(), int(value.size()));
        if (!t->postBody.empty()) t->postBody += '&';
        t->postBody += std::string(k ? k : "") + "=" + (v ? v : "");
        curl_free(k);
        curl_free(v);
      }
    } else {
      t->postBody = req.body;
    }
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->postBody.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.c_str());
  }

  if (curl_multi_add_handle(Multi(multi_), e) != CURLM_OK) return refuse("could not start");
  transfers_.push_back(std::move(t));
  return exchange;
}

void CurlHttpClient::Poll() {
  std::vector<std::shared_ptr<HttpExchange>> refused = std::move(refused_);
  std::vector<std::string> reasons = std::move(refusals_);
  refused_.clear();
  refusals_.clear();
  for (size_t i = 0; i < refused.size(); ++i) {
    HttpResponse r;
    r.error = reasons[i];
    refused[i]->Finish(std::move(r));
  }
  if (!multi_ || transfers_.empty()) return;

  frameBudget_ = frameReceiveBytes_;
  for (auto& t : transfers_) {
    if (!t->received.paused) continue;
    t->received.paused = false;
    curl_easy_pause(t->easy, CURLPAUSE_CONT);  // may deliver what it kept at once
  }
  int running = 0;
  curl_multi_perform(Multi(multi_), &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(Multi(multi_), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    CURLcode code = msg->data.result;
    HttpResponse r;
    if (code == CURLE_OK) {
      r.transportOk = true;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.status);
      r.body = std::move(t->received.bytes);
      if (r.status >= 400) r.error = "HTTP " + std::to_string(r.status);
    } else {
      r.error = t->errorText[0] ? t->errorText : curl_easy_strerror(code);
      if (code == CURLE_WRITE_ERROR) {
        r.error = "answer too large";
        r.tooLarge = true;
      }
      Log::Warning("HTTP " + t->logName + " failed: " + r.error);
    }
    Complete(t, std::move(r));
  }
}

void CurlHttpClient::Complete(Transfer* t, HttpResponse response) {
  curl_multi_remove_handle(Multi(multi_), t->easy);
  auto it = std::find_if(transfers_.begin(), transfers_.end(),
                         [t](const std::unique_ptr<Transfer>& p) { return p.get() == t; });
  if (it == transfers_.end()) return;
  // Taken out first because the erase destroys the Transfer, after which t dangles.
  std::shared_ptr<HttpExchange> exchange = std::move(t->exchange);
  transfers_.erase(it);
  exchange->Finish(std::move(response));
}

// Refusals count until Poll has finished them.
int CurlHttpClient::inFlight() const {
  return int(transfers_.size() + refused_.size());
}

void CurlHttpClient::WaitForActivity(int maxMs) {
  // Returns at once when no transfer is running; otherwise sleeps until a socket is ready or maxMs
  // has passed. It completes nothing itself, so Poll must follow.
  if (multi_ && !transfers_.empty() && maxMs > 0)
    curl_multi_poll(Multi(multi_), nullptr, 0, maxMs, nullptr);
}

// Polls at least once, even with maxMs 0. False means only that time ran out: the request is not
// cancelled and can still finish in a later Poll.
bool PollUntilDone(HttpClient& client, HttpExchange& exchange, int maxMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  auto* curl = dynamic_cast<CurlHttpClient*>(&client);
  for (;;) {
    client.Poll();
    if (exchange.Done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    if (curl)
      curl->WaitForActivity(int(std::min<long long>(left, 20)));
    else
      std::this_thread::yield();
  }
}

}  // namespace engine
