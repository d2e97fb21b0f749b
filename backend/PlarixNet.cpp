#include "backend/PlarixNet.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"

namespace PlarixApi {

namespace {

constexpr std::string_view kMask = "***";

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

bool NameHoldsToken(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("token") != std::string::npos;
}

// One past the closing quote of the string literal that opens at `at` (in valid JSON).
size_t StringEnd(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `text` (valid JSON) with the value of every member whose name holds "token" masked, when that
// value is a string or a number. Works on the text itself: no tree is built, so a large answer
// costs one pass, and the log shows the members in the server's order.
std::string MaskJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool maskValue = false;  // the last name held "token" and its value comes next
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const size_t end = StringEnd(text, i);
      const std::string_view literal = text.substr(i, end - i);
      size_t next = end;
      while (next < text.size() && IsBlank(text[next])) ++next;
      if (next < text.size() && text[next] == ':') {
        // A name; escapes are decoded so that "\u0074oken" is found too.
        std::string name(literal.substr(1, literal.size() - 2));
        if (name.find('\\') != std::string::npos) {
          name = ReadJson::parse(literal, nullptr, false).get<std::string>();
        }
        maskValue = NameHoldsToken(name);
        out.append(literal);
      } else {
        out += maskValue ? "\"" + std::string(kMask) + "\"" : std::string(literal);
        maskValue = false;
      }
      i = end;
    } else if (maskValue && (c == '-' || (c >= '0' && c <= '9'))) {
      size_t end = i;
      while (end < text.size() &&
             std::string_view("+-.eE0123456789").find(text[end]) != std::string_view::npos) {
        ++end;
      }
      out += kMask;
      maskValue = false;
      i = end;
    } else {
      if (!IsBlank(c) && c != ':') maskValue = false;
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), kMask);
    at += kMask.size();
  }
}

// One exchange; the callback gets the body of an answer below 400, else nothing.
engine::Routine Exchange(engine::HttpRequest request, PlarixNet::BodyCallback callback) {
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
  if (response.transportOk && response.status < 400 &&
      response.body.size() > PlarixNet::maxAnswerBytes) {
    engine::Log::Error(PlarixNet::MaskForLog(url) + "\nthe answer of " +
                       std::to_string(response.body.size()) + " bytes is over the cap of " +
                       std::to_string(PlarixNet::maxAnswerBytes) + " bytes");
  } else if (response.transportOk && response.status < 400) {
    if (LogsBodies()) {
      engine::Log::Info(PlarixNet::MaskForLog(url) + "\n" +
                        PlarixNet::MaskBodyForLog(response.body));
    }
    body = response.body;
  } else {
    std::string error = response.error;
    if (error.empty()) {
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

bool PlarixNet::Bind() {
  auto& env = ClientEnvironment();
  env.serverAddress = &ServerAddressNow;
  env.token = &StoredTokenOrEmpty;
  env.headers = &HeadersFor;
  return true;
}

bool PlarixNet::IsTest() {
  // The bootstrap's switch; before there is a world, the build's setting it is taken from.
  if (engine::World::HasCurrent()) {
    if (AppInit* app = AppInit::Instance()) return app->IsTest;
  }
  return BuildSettings::Current().IsTest;
}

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
  if (!storage || !storage->Set(std::string(tokenKey), t)) {
    engine::Log::Error("PlarixNet: the bearer token could not be stored");
    return false;
  }
  return true;
}

std::string PlarixNet::GetToken() {
  auto* storage = Storage();
  if (!storage) return {};
  return storage->Get(std::string(tokenKey)).value_or(std::string());
}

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
  if (useToken) headers.emplace_back("Authorization", "Bearer " + GetToken());
  return headers;
}

engine::Routine PlarixNet::Get(std::string url, NameValueList headers, NameValueList datas,
                               BodyCallback callback) {
  engine::HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  if (!datas.empty()) request.url += "?" + EncodeQuery(datas);
  request.headers = std::move(headers);
  return Exchange(std::move(request), std::move(callback));
}

engine::Routine PlarixNet::Post(std::string url, NameValueList headers, NameValueList datas,
                                BodyCallback callback) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.isForm = true;
  request.form = std::move(datas);
  return Exchange(std::move(request), std::move(callback));
}

engine::Routine PlarixNet::PostByJson(std::string url, NameValueList headers, std::string json,
                                      BodyCallback callback) {
  engine::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  request.body = std::move(json);
  return Exchange(std::move(request), std::move(callback));
}

namespace {

// The masked JSON text, or nothing when `text` is no JSON object or array.
std::optional<std::string> MaskedJson(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) {
    return std::nullopt;
  }
  if (!ReadJson::accept(text)) return std::nullopt;
  return MaskJsonText(text);
}

}  // namespace

std::string PlarixNet::MaskForLog(std::string_view text) {
  std::string out = MaskedJson(text).value_or(std::string(text));
  ReplaceAll(out, GetToken());
  return out;
}

std::string PlarixNet::MaskBodyForLog(std::string_view body) {
  // A token in a body that does not parse (cut short, a form, plain text) has no member name to
  // be found by: such a body shows only its length.
  auto masked = MaskedJson(body);
  if (!masked) return "<" + std::to_string(body.size()) + " bytes, not JSON>";
  ReplaceAll(*masked, GetToken());
  return *masked;
}

}  // namespace PlarixApi
