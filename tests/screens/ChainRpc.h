#pragma once
// Plain JSON-RPC calls to a local chain's node for the screens' tests to check what the chain
// holds, and the helpers to build and read their call data.
#include <httplib.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "wallet/BigNumber.h"

namespace screentest {

// The whole answer; null when the node did not answer.
inline nlohmann::json Rpc(const std::string& url, const std::string& method,
                          nlohmann::json params) {
  httplib::Client c(url);
  c.set_read_timeout(10, 0);
  auto r = c.Post(
      "/",
      nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump(),
      "application/json");
  return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
}

// An ABI word: a "0x" address left-padded, or a number in 64 hex digits.
inline std::string Word(const std::string& address) {
  return std::string(24, '0') + address.substr(2);
}
inline std::string Word(const BigNumber& value) {
  std::ostringstream hex;
  hex << std::hex << value;
  const std::string digits = hex.str();
  return std::string(64 - digits.size(), '0') + digits;
}

}  // namespace screentest
