/*
 * Sends HTTP requests through the browser and reports each outcome from Poll(). Send() checks the
 * request and builds a Transfer that owns all the memory the fetch points into; the callback only
 * marks it finished. Poll() then turns finished transfers into responses and completes their
 * exchanges. Refused requests take the same route, so Poll() must be called regularly for any
 * exchange to complete.
 */
#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/Log.h"
#include "engine/platform/web/Web.h"

namespace engine {

namespace {

// The browser's own URL reader decides what the desktop client decides with libcurl's: 0 to
// send, else why not. The log form (scheme, host, port, path) is written to `logOut`.
EM_JS(int, endless_check_url, (const char* urlText, char* logOut, int logSize), {
  let url;
  try {
    url = new URL(UTF8ToString(urlText));
  } catch (e) {
    stringToUTF8("<malformed URL>", logOut, logSize);
    return 1;
  }
  if (url.protocol != "https:" && url.protocol != "http:") {
    // Returning here keeps the remainder of such a URL, for example the address in a mailto: link,
    // out of the log.
    stringToUTF8(url.protocol, logOut, logSize);  // the rest of another scheme is no address
    return 2;
  }
  stringToUTF8(url.protocol + "//" + url.host + url.pathname, logOut, logSize);
  // No regular expressions or arrows here: this text goes through the C preprocessor.
  const host = url.hostname.toLowerCase();
  const parts = host.split(".");
  let ipv4 = parts.length == 4;
  for (let i = 0; ipv4 && i < 4; i++) {
    // Four parts of one to three digits are required, so a host name like 127.a.b.c is not taken
    // for a loopback address. The URL parser has already written short forms out in full: 127.1
    // arrives as 127.0.0.1.
    ipv4 = parts[i].length > 0 && parts[i].length <= 3;
    for (let k = 0; ipv4 && k < parts[i].length; k++)
      ipv4 = parts[i][k] >= "0" && parts[i][k] <= "9";
  }
  const loopback = host == "localhost" || host == "[::1]" || (ipv4 && parts[0] == "127");
  if (url.protocol == "http:" && !loopback) return 3;
  return 0;
});

}  // namespace

UrlVerdict CheckUrl(const std::string& url, std::string* logForm) {
  char form[512] = {};
  // A form longer than the buffer is cut to fit with its terminating zero; the verdict does not
  // depend on it.
  const int verdict = endless_check_url(url.c_str(), form, sizeof form);
  if (logForm) *logForm = form;
  switch (verdict) {
    case 0:
      return UrlVerdict::Send;
    case 2:
      return UrlVerdict::NotHttp;
    case 3:
      return UrlVerdict::PlainHttpOffLoopback;
    default:
      return UrlVerdict::Malformed;
  }
}

namespace {

// Percent-encodes as curl_easy_escape does: everything but ALPHA, DIGIT and "-._~".
std::string FormEscape(const std::string& text) {
  // Works on bytes, so a UTF-8 character becomes several escapes: "é" gives %C3%A9, and a blank
  // gives %20 rather than "+". The bytes are unsigned because a negative char would index outside
  // `hex`.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A line break inside a name or value would end the header early and start another one. An empty
// value is accepted, an empty name is not.
bool HeaderIsSafe(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == ':' || c == '\r' || c == '\n' || c == ' ') return false;
  return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

struct FetchHttpClient::Transfer {
  // Shared with the caller, so the exchange can be finished even if the caller has let go of its
  // own pointer.
  std::shared_ptr<HttpExchange> exchange;
  std::string logName;
  std::string body;                      // must outlive the fetch
  std::vector<std::string> headerTexts;  // what `headers` points into
  std::vector<const char*> headers;
  emscripten_fetch_t* fetch = nullptr;
  bool finished = false;  // set by the callbacks; handed over in Poll()
  bool refused = false;
  std::string refusal;
};

namespace {
void OnFetchDone(emscripten_fetch_t* fetch) {
  auto* t = static_cast<FetchHttpClient::Transfer*>(fetch->userData);
  t->finished = true;
}
}  // namespace

FetchHttpClient::FetchHttpClient() = default;

FetchHttpClient::~FetchHttpClient() {
  // A fetch still running reports to its transfer: it is aborted first.
  for (auto& t : transfers_)
    if (t->fetch) emscripten_fetch_close(t->fetch);
}

std::shared_ptr<HttpExchange> FetchHttpClient::Send(HttpRequest request) {
  auto exchange = std::make_shared<HttpExchange>(std::move(request));
  // Refers to the exchange's own copy, since `request` has been moved from.
  const HttpRequest& req = exchange->request();
  const bool knownMethod = req.method == "GET" || req.method == "POST";
  std::string logUrl;
  const UrlVerdict verdict = CheckUrl(req.url, &logUrl);

  auto t = std::make_unique<Transfer>();
  t->exchange = exchange;
  // An unsupported method is replaced by a placeholder, so the caller's text does not reach the
  // log.
  t->logName = (knownMethod ? req.method : "<method>") + " " + logUrl;
  // Moves `t` into transfers_, leaving it null, so each use must return at once.
  auto refuse = [&](const std::string& why) {
    Log::Warning("HTTP " + t->logName + " refused: " + why);
    // Completed from Poll(), like every other outcome, so callers see one path.
    t->refused = true;
    t->finished = true;
    t->refusal = "request refused: " + why;
    transfers_.push_back(std::move(t));
    return exchange;
  };
  if (!knownMethod) return refuse("unsupported method");
  if (verdict == UrlVerdict::Malformed) return refuse("malformed URL");
  if (verdict == UrlVerdict::NotHttp) return refuse("only http and https are used");
  if (verdict == UrlVerdict::PlainHttpOffLoopback)
    return refuse("plain http is only allowed to loopback");
  for (const auto& [name, value] : req.headers)
    if (!HeaderIsSafe(name, value)) return refuse("malformed header");

  if (req.method == "POST") {
    if (req.isForm) {
      for (const auto& [key, value] : req.form) {
        // The body is non-empty after the first pair, even one with an empty key, because "=" is
        // added regardless. The pairs a="1 2" and b="x" give a=1%202&b=x.
        if (!t->body.empty()) t->body += '&';
        t->body += FormEscape(key) + "=" + FormEscape(value);
      }
    } else {
      t->body = req.body;
    }
  }
  bool typed = false;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    // Header names ignore case, so a caller's "content-type" also prevents a second one being
    // added.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    typed = typed || lower == "content-type";
    t->headerTexts.push_back(name);
    t->headerTexts.push_back(value);
  }
  if (req.method == "POST" && req.isForm && !typed) {
    t->headerTexts.push_back("Content-Type");
    t->headerTexts.push_back("application/x-www-form-urlencoded");
  }
  // Pointers are taken only once headerTexts is complete: its growth moves the strings, and short
  // ones hold their characters inside the object. The list runs name, value, name, value and ends
  // with null.
  for (const auto& text : t->headerTexts) t->headers.push_back(text.c_str());
  t->headers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  // Only GET or POST gets this far, which fits the fixed array in attr.
  std::strcpy(attr.requestMethod, req.method.c_str());
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = t->headers.data();
  if (req.method == "POST") {
    attr.requestData = t->body.data();
    attr.requestDataSize = t->body.size();
  }
  // A timeout of 0 would mean no limit, so zero and negative values become 1 ms.
  attr.timeoutMSecs = static_cast<unsigned long>(std::max(1L, req.timeoutMs));
  // The address stays good when `t` moves into transfers_, as only the pointer moves.
  attr.userData = t.get();
  attr.onsuccess = &OnFetchDone;
  // An HTTP error status arrives through onerror as well, so one callback serves both and Poll()
  // judges by status.
  attr.onerror = &OnFetchDone;
  t->fetch = emscripten_fetch(&attr, req.url.c_str());
  if (!t->fetch) return refuse("could not start");
  transfers_.push_back(std::move(t));
  return exchange;
}

void FetchHttpClient::Poll() {
  // Taken out first: a caller woken by Finish() may send again at once.
  std::vector<std::unique_ptr<Transfer>> done;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if ((*it)->finished) {
      done.push_back(std::move(*it));
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : done) {
    HttpResponse r;
    if (t->refused) {
      r.error = t->refusal;
    } else {
      emscripten_fetch_t* f = t->fetch;
      r.status = f->status;
      // Status 0 means no HTTP answer came. A 404 is still a completed transport: it gets an error
      // text and keeps its body.
      r.transportOk = f->status != 0;
      if (f->data && f->numBytes > 0) r.body.assign(f->data, size_t(f->numBytes));
      if (!r.transportOk) {
        r.error = "no answer (network error, refused or timed out)";
        Log::Warning("HTTP " + t->logName + " failed: " + r.error);
      } else if (r.status >= 400) {
        r.error = "HTTP " + std::to_string(r.status);
      }
      // Closing frees f and its data, so the body was copied before this.
      emscripten_fetch_close(f);
      t->fetch = nullptr;
    }
    t->exchange->Finish(std::move(r));
  }
}

int FetchHttpClient::inFlight() const {
  // Counts refused and finished transfers too, until Poll() takes them out.
  return int(transfers_.size());
}

}  // namespace engine
