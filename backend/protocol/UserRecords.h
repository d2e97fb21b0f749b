#pragma once
// User endpoints: registration with the wallet login's identity and token refresh.
#include <cstdint>
#include <string>

#include "backend/protocol/PlarixRquest.h"

namespace PlarixApi {

struct RegisterResultData {
  int64_t loginTime = 0;
  int64_t refreshTime = 0;
  int64_t expiresIn = 0;
  std::string wallet;
  int64_t userId = 0;
  std::string token;
  PLARIX_FIELDS(RegisterResultData, loginTime, refreshTime, expiresIn, wallet, userId, token)
};

struct RegisterResult : ResultOf<RegisterResultData> {};
struct RefreshTokenResult : ResultOf<RegisterResultData> {};

// The one request sent without an Authorization header: there is no token yet.
struct RegisterRquest : RquestRecord<RegisterRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/user:register";
  using Result = RegisterResult;
  std::string uuid;
  std::string token;
  NameValueList headers() const override { return EnvironmentHeaders(false); }
  PLARIX_FIELDS(RegisterRquest, uuid, token)
};

struct RefreshTokenRquest : RquestRecord<RefreshTokenRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/user:refreshToken";
  using Result = RefreshTokenResult;
  PLARIX_NO_FIELDS
};

}  // namespace PlarixApi
