#pragma once
// The engine's platform services in a browser (the WebAssembly build).
//
// HTTP goes through emscripten's fetch (the browser's XMLHttpRequest): nothing blocks, Poll()
// hands finished exchanges over on the frame thread as the desktop client does. The browser adds
// its own headers (Host, Origin, Content-Length, ...) and follows redirects itself; the same
// refusals hold as on the desktop: plain http:// only to loopback, GET and POST only.
//
// Preferences and secure storage live in the page's localStorage, one entry per store, as JSON
// objects of strings. The browser keeps them in the clear in the profile of the player's
// browser, readable by scripts of this page's origin only; the page loads no script of anyone
// else. Secure storage is flushed on every change, preferences on Save().
#include <memory>
#include <string>
#include <vector>

#include "engine/Browser.h"
#include "engine/Http.h"
#include "engine/Preferences.h"
#include "engine/SecureStorage.h"
#include "engine/platform/FileUtil.h"

namespace engine {

// What the client makes of a URL before sending, read with the browser's own URL parser: the
// verdict, and the form a log line may show (scheme, host, port, path: no user, query or
// fragment; "<malformed URL>" for one that does not read).
enum class UrlVerdict { Send, Malformed, NotHttp, PlainHttpOffLoopback };
UrlVerdict CheckUrl(const std::string& url, std::string* logForm = nullptr);

class FetchHttpClient : public HttpClient {
 public:
  FetchHttpClient();
  ~FetchHttpClient() override;
  FetchHttpClient(const FetchHttpClient&) = delete;
  FetchHttpClient& operator=(const FetchHttpClient&) = delete;

  std::shared_ptr<HttpExchange> Send(HttpRequest request) override;
  void Poll() override;
  int inFlight() const override;

  struct Transfer;  // for the fetch callbacks

 private:
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

// One localStorage entry holding a JSON object of strings. `entry` names it.
class BrowserStore {
 public:
  explicit BrowserStore(std::string entry);
  std::optional<std::string> Get(const std::string& key) const;
  void Set(const std::string& key, const std::string& value) { values_[key] = value; }
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  void Erase(const std::string& key) { values_.erase(key); }
  // Writes the whole object; false (with a log line) when the browser refuses (quota, disabled).
  bool Flush();

 private:
  std::string entry_;
  platform_detail::StringMap values_;
};

class BrowserPreferences : public Preferences {
 public:
  BrowserPreferences() : store_("endless.preferences") {}
  std::optional<std::string> GetString(const std::string& key) const override {
    return store_.Get(key);
  }
  void SetString(const std::string& key, const std::string& value) override {
    store_.Set(key, value);
  }
  bool HasKey(const std::string& key) const override { return store_.Has(key); }
  void DeleteKey(const std::string& key) override { store_.Erase(key); }
  void Save() override { store_.Flush(); }

 private:
  BrowserStore store_;
};

class BrowserSecureStorage : public SecureStorage {
 public:
  BrowserSecureStorage() : store_("endless.secure") {}
  std::optional<std::string> Get(const std::string& key) override { return store_.Get(key); }
  bool Set(const std::string& key, const std::string& value) override {
    store_.Set(key, value);
    return store_.Flush();
  }
  bool Delete(const std::string& key) override {
    store_.Erase(key);
    return store_.Flush();
  }

 private:
  BrowserStore store_;
};

// Opens http(s) URLs in a new tab of the browser the game runs in (no opener handed over).
class BrowserTab : public Browser {
 public:
  bool OpenURL(const std::string& url) override;
};

}  // namespace engine
