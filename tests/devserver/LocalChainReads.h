#pragma once
// Reads of a local test chain for the tests of payouts: a VRT balance and a bounded wait for a
// receipt (the node mines each transaction at once but answers its send before the receipt
// is there).
#include <boost/multiprecision/cpp_int.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "devserver/ChainClient.h"

namespace chaintest {

using boost::multiprecision::cpp_int;

inline const cpp_int kBaseUnits = cpp_int(1000000000) * 1000000000;  // 10^18 per VRT

// ERC-20 balanceOf(account) of `token`, in base units; -1 when the node does not answer.
inline cpp_int VrtOf(const devserver::ChainClient& chain, const std::string& token,
                     const std::string& account) {
  const nlohmann::json call = {{"to", token},
                               {"data", "0x70a08231" + std::string(24, '0') + account.substr(2)}};
  std::string error;
  auto hex = chain.Request("eth_call", "[" + call.dump() + ",\"latest\"]", error);
  return hex ? cpp_int(*hex) : cpp_int(-1);
}

// True once the node has the transaction's receipt; false after 10 s.
inline bool AwaitReceipt(const devserver::ChainClient& chain, const std::string& hash) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!chain.ReceiptOf(hash).found)
    if (std::chrono::steady_clock::now() >= deadline) return false;
  return true;
}

}  // namespace chaintest
