// The platform's own services on the desktop; Headless.cpp builds the sets from them (the
// secure store's choice is MakeSecureStorage, beside the Secret Service client).
#include "engine/platform/CurlHttp.h"
#include "engine/platform/FilePreferences.h"
#include "engine/platform/Platform.h"
#include "engine/platform/SystemBrowser.h"

namespace engine {

std::unique_ptr<HttpClient> MakeHttpClient() {
  return std::make_unique<CurlHttpClient>();
}

std::unique_ptr<Browser> MakeSystemBrowser() {
  return std::make_unique<SystemBrowser>();
}

std::unique_ptr<Preferences> MakePreferences(const std::filesystem::path& dataDir) {
  return std::make_unique<FilePreferences>(dataDir);
}

}  // namespace engine
