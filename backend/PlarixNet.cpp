/*
 * Carries requests to the backend and their answers back, with the token storage and log masking
 * this needs. Get, Post and PostByJson each fill an engine request and hand it to Exchange, the
 * shared coroutine that sends it, checks status and size, logs and calls back. Storage and HTTP
 * client are looked up through the current world at each use, so a call made without a world fails
 * softly instead of crashing. The test switch selects server and chain name together and also
 * turns on the logging of bodies.
 */
#include "backend/PlarixNet.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "backend/LogMask.h"
#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"

namespace PlarixApi {

namespace {

// Null before a world exists; Storage and Http pass that on, and their callers test for it.
engine::Services* CurrentServices() {
  if (!engine::World::HasCurrent()) return nullptr;
  return &engine::World::Current().services();
}

engine::SecureStorage* Storage() {
  auto* services = CurrentServices();
  return services ? services->secureStorage.get() : nullptr;
}

engine::HttpClient* Http() {
  auto* services = CurrentServices();
  return services ? services->http.get() : nullptr;
}

bool LogsBodies() {
  return PlarixNet::IsTest() || BuildSettings::Current().platform == engine::Platform::Editor;
}

// A logged answer shows its beginning: a megabyte answer would otherwise go whole into one line.
// Cut after masking, so no token is ever half shown, and on a character's first byte.
std::string ClipForLog(std::string text) {
  constexpr size_t kShown = 4096;
  if (text.size() <= kShown) return text;
  const size_t all = text.size();
  // Bytes of the form 10xxxxxx continue a character, so the cut steps back past them. If a
  // three-byte character starts at 4094, the cut moves from 4096 to 4094 and the whole character
  // is dropped.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "... (" + std::to_string(all) + " bytes in all)";
}

// One exchange; the callback gets the body of an answer below 400, else nothing.
engine::Routine Exchange(engine::HttpRequest request, PlarixNet::BodyCallback callback,
                         std::string secretMember) {
  // Copied because request is moved into Send below, while the log lines still need the address.
  const std::string url = request.url;
  engine::HttpClient* http = Http();
  if (!http) {
    engine::Log::Error(PlarixNet::MaskForLog(url) + "\nno HTTP client is available");
    if (callback) callback(std::nullopt);
    co_return;
  }
  auto exchange = http->Send(std::move(request));
  co_await exchange;
  const engine::HttpResponse& response = exchange->response();
  std::optional<std::string> body;
  // The size is tested before the body is logged or copied. An answer of exactly 1048576 bytes
  // passes; one byte more ends with an empty result. Redirect statuses such as 304 count as
  // answers here.
  if (response.transportOk && response.status < 400 &&
      response.body.size() > PlarixNet::maxAnswerBytes) {
    engine::Log::Error(PlarixNet::MaskForLog(url) + "\nthe answer of " +
                       std::to_string(response.body.size()) + " bytes is over the cap of " +
                       std::to_string(PlarixNet::maxAnswerBytes) + " bytes");
  } else if (response.transportOk && response.status < 400) {
    if (LogsBodies()) {
      engine::Log::Info(PlarixNet::MaskForLog(url) + "\n" +
                        ClipForLog(PlarixNet::MaskBodyForLog(response.body, secretMember)));
    }
    // A copy, since response refers into the exchange, which is released before the callback gets
    // the body.
    body = response.body;
  } else {
    std::string error = response.error;
    if (error.empty()) {
      // With a 503 and no error text from the client, the log says "HTTP 503"; "no answer" is kept
      // for a failed transport.
      error = response.transportOk ? "HTTP " + std::to_string(response.status) : "no answer";
    }
    engine::Log::Error(PlarixNet::MaskForLog(url) + "\n" + PlarixNet::MaskForLog(error));
  }
  exchange.reset();  // the request is released before the callback runs
  if (callback) callback(std::move(body));
}

std::string StoredTokenOrEmpty() {
  return PlarixNet::GetToken();
}
NameValueList HeadersFor(bool useToken) {
  return PlarixNet::GetHeaders(useToken);
}
std::string ServerAddressNow() {
  return PlarixNet::serverAddress();
}

}  // namespace

// Stores functions rather than values, so no token or setting is read while statics are being
// initialized, and later calls see the token and test switch of that moment. The returned true
// gives the header's constant something to be initialized with, which is what triggers the call.
bool PlarixNet::Bind() {
  auto& env = ClientEnvironment();
  env.serverAddress = &ServerAddressNow;
  env.token = &StoredTokenOrEmpty;
  env.headers = &HeadersFor;
  env.chainName = &PlarixNet::chainName;
  return true;
}

bool PlarixNet::IsTest() {
  // The bootstrap's switch; before there is a world, the build's setting it is taken from.
  if (engine::World::HasCurrent()) {
    if (AppInit* app = AppInit::Instance()) return app->IsTest;
  }
  return BuildSettings::Current().IsTest;
}

// The editor reports itself as a client kind by its host system: "android" on Windows, "unknown"
// elsewhere.
std::string PlarixNet::clientType() {
  switch (BuildSettings::Current().platform) {
    case engine::Platform::Android:
      return "android";
    case engine::Platform::IPhonePlayer:
      return "ios";
    case engine::Platform::WebGL:
      return "h5";
    case engine::Platform::Editor:
#if defined(_WIN32)
      return "android";
#else
      return "unknown";
#endif
    case engine::Platform::Desktop:
#if defined(_WIN32) || defined(__APPLE__)
      return "pc";
#else
      return "unknown";
#endif
  }
  return "unknown";
}

std::string PlarixNet::chainName() {
  return IsTest() ? "bsc-testnet" : "bsc";
}

std::string PlarixNet::serverAddress() {
  const auto& settings = BuildSettings::Current();
  return IsTest() ? settings.TestServerAddress : settings.ProductionServerAddress;
}

bool PlarixNet::SetToken(const std::string& t) {
  auto* storage = Storage();
  // Missing storage and a failed write give the same false. Plarix turns it into kNoAnswer, so a
  // login is not reported while nothing is stored.
  if (!storage || !storage->Set(std::string(tokenKey), t)) {
    engine::Log::Error("PlarixNet: the bearer token could not be stored");
    return false;
  }
  return true;
}

// An absent token and absent storage look the same to the caller: both give "".
std::string PlarixNet::GetToken() {
  auto* storage = Storage();
  if (!storage) return {};
  return storage->Get(std::string(tokenKey)).value_or(std::string());
}

// On false, Plarix::Logout treats the session as still open and stays in the current scene.
bool PlarixNet::ClearToken() {
  auto* storage = Storage();
  if (!storage || !storage->Delete(std::string(tokenKey))) {
    engine::Log::Error("PlarixNet: the bearer token could not be deleted");
    return false;
  }
  return true;
}

NameValueList PlarixNet::GetHeaders(bool useToken) {
  NameValueList headers{
      {"clientType", clientType()}, {"version", std::string(version)}, {"Chain-Name", chainName()}};
  // The token is read when the list is built, so headers made before a SetToken keep the earlier
  // token.
  if (useToken) headers.emplace_back("Authorization", "Bearer " + GetToken());
  return headers;
}

engine::Routine PlarixNet::Get(std::string url, NameValueList headers, NameValueList datas,
                               BodyCallback callback, std::string secretMember) {
  engine::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  // The "?" is added without looking at the address, so url must come without a query of its own.
  if (!datas.empty()) request.url += "?" + EncodeQuery(datas);
  request.headers = std::move(headers);
  // This is a plain function, not a coroutine: the request moves into Exchange's own parameters,
  // which live in its frame across the suspension.
  return Exchange(std::move(request), std::move(callback), std::move(secretMember));
}

engine::Routine PlarixNet::Post(std::string url, NameValueList headers, NameValueList datas,
                                BodyCallback callback, std::string secretMember) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.isForm = true;
  request.form = std::move(datas);
  return Exchange(std::move(request), std::move(callback), std::move(secretMember));
}

engine::Routine PlarixNet::PostByJson(std::string url, NameValueList headers, std::string json,
                                      BodyCallback callback, std::string secretMember) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  // Appended after the caller's headers and replaces nothing, so the list passed in should not
  // already name a content type.
  request.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  request.body = std::move(json);
  return Exchange(std::move(request), std::move(callback), std::move(secretMember));
}

// Two steps: tokens in JSON are found by member name, then the stored token is found by its value.
// Text that is not JSON, such as an address, gets just the second step, and with no stored token
// that step changes nothing.
std::string PlarixNet::MaskForLog(std::string_view text) {
  std::string out = MaskJsonTokens(text).value_or(std::string(text));
  MaskSecret(out, GetToken());
  return out;
}

std::string PlarixNet::MaskBodyForLog(std::string_view body, std::string_view secretMember) {
  // A token in a body that does not parse (cut short, a form, plain text) has no member name to
  // be found by: such a body shows only its length.
  auto masked = MaskJsonTokens(body, secretMember);
  // A plain text of 37 bytes is logged as "<37 bytes, not JSON>".
  if (!masked) return "<" + std::to_string(body.size()) + " bytes, not JSON>";
  MaskSecret(*masked, GetToken());
  return *masked;
}

}  // namespace PlarixApi
