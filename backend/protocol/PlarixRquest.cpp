#include "backend/protocol/PlarixRquest.h"

namespace PlarixApi {

RquestEnvironment& ClientEnvironment() {
  // Constructed on the first call, so static initialisers in other files can already use it.
  static RquestEnvironment environment;
  return environment;
}

std::string PlarixRquest::plarixToken() const {
  const auto& env = ClientEnvironment();
  return env.token ? env.token() : std::string();
}

NameValueList PlarixRquest::headers() const {
  return EnvironmentHeaders(true);
}

NameValueList PlarixRquest::EnvironmentHeaders(bool useToken) {
  const auto& env = ClientEnvironment();
  return env.headers ? env.headers(useToken) : NameValueList{};
}

std::string PlarixRquest::EnvironmentAddress() {
  const auto& env = ClientEnvironment();
  return env.serverAddress ? env.serverAddress() : std::string();
}

std::string PlarixRquest::EnvironmentChain() {
  const auto& env = ClientEnvironment();
  return env.chainName ? env.chainName() : std::string();
}

}  // namespace PlarixApi
