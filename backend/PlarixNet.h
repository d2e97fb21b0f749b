#pragma once
// The backend transport: the choice of server, the common headers, the stored bearer token and
// the three send routines (GET with a query, POST with a form, POST with a JSON body).
//
// Each send routine performs one exchange on the engine's HTTP client once it is started on a
// component, and hands its callback the body of an answer with a status below 400 and at most
// maxAnswerBytes long, or nothing. Log lines never carry a token: bodies are logged with every
// token masked.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/protocol/PlarixRquest.h"
#include "engine/Routine.h"

namespace PlarixApi {

class PlarixNet {
 public:
  static constexpr std::string_view version = "1";
  // Key of the bearer token in the engine's secure storage.
  static constexpr std::string_view tokenKey = "Plarix_Token";

  // "android", "ios", "h5", "pc" or "unknown", from the platform the build reports.
  static std::string clientType();
  // "bsc-testnet" with the test switch set, else "bsc".
  static std::string chainName();
  // Base address of the server the test switch selects (no trailing slash).
  static std::string serverAddress();
  // The test switch of the bootstrap.
  static bool IsTest();

  // The bearer token in secure storage; "" when there is none or no storage is available.
  // SetToken and ClearToken return false (and log it) when the store did not take the change.
  static bool SetToken(const std::string& t);
  static std::string GetToken();
  static bool ClearToken();

  // clientType, version, Chain-Name and, with useToken, Authorization ("Bearer " + token, also
  // when there is no token).
  static NameValueList GetHeaders(bool useToken);
  static NameValueList GetRquestDatas(const PlarixRquest& record) { return record.datas(); }

  using BodyCallback = std::function<void(std::optional<std::string>)>;
  // `secretMember`: a top-level member of the answer masked in the log as well (see
  // PlarixRquest::secretAnswerMember).
  static engine::Routine Get(std::string url, NameValueList headers, NameValueList datas,
                             BodyCallback callback, std::string secretMember = {});
  static engine::Routine Post(std::string url, NameValueList headers, NameValueList datas,
                              BodyCallback callback, std::string secretMember = {});
  static engine::Routine PostByJson(std::string url, NameValueList headers, std::string json,
                                    BodyCallback callback, std::string secretMember = {});

  // A text fit for the log: every JSON member whose name holds "token" (any case) masked, and the
  // stored bearer token masked wherever it appears.
  static std::string MaskForLog(std::string_view text);
  // An answer's body fit for the log: masked as above when it is a JSON object or array (and
  // its top-level member `secretMember` too), else only its length.
  static std::string MaskBodyForLog(std::string_view body, std::string_view secretMember = {});

  // Answers larger than this are refused (callback with nothing): what one answer may cost the
  // frame that reads it stays bounded.
  static constexpr size_t maxAnswerBytes = size_t{1} << 20;

  // Hands the records of the protocol layer the client's address, token and headers.
  static bool Bind();
};

// Every user of the transport binds it before main() runs.
inline const bool kPlarixNetBound = PlarixNet::Bind();

}  // namespace PlarixApi
