// The platform's own services in a browser; Headless.cpp builds the sets from them.
#include "engine/platform/Platform.h"
#include "engine/platform/SecureStores.h"
#include "engine/platform/web/Web.h"

namespace engine {

std::unique_ptr<HttpClient> MakeHttpClient() {
  return std::make_unique<FetchHttpClient>();
}

std::unique_ptr<Browser> MakeSystemBrowser() {
  return std::make_unique<BrowserTab>();
}

std::unique_ptr<Preferences> MakePreferences(const std::filesystem::path&) {
  return std::make_unique<BrowserPreferences>();
}

std::unique_ptr<SecureStorage> MakeSecureStorage(const std::filesystem::path&) {
  return std::make_unique<BrowserSecureStorage>();
}

}  // namespace engine
