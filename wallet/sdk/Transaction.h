#pragma once
// Legacy (type 0) transactions with EIP-155 replay protection, RLP-encoded and signed.
//
// The signing hash is Keccak-256 of RLP([nonce, gasPrice, gasLimit, to, value, data, chainId,
// 0, 0]); the raw transaction is RLP([nonce, gasPrice, gasLimit, to, value, data, v, r, s])
// with v = recid + 2 * chainId + 35. Integers are minimal big-endian byte strings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/sdk/Crypto.h"

namespace wallet::sdk {

// RLP of one byte string, and of a list of already encoded items.
std::string RlpString(std::string_view bytes);
std::string RlpList(const std::vector<std::string>& encodedItems);

struct LegacyTransaction {
  BigInt nonce = 0;
  BigInt gasPrice = 0;
  BigInt gasLimit = 0;
  std::string to;  // 20 raw bytes (empty for a contract creation)
  BigInt value = 0;
  std::string data;  // raw bytes
  BigInt chainId = 0;
};

Hash32 SigningHash(const LegacyTransaction& tx);
// The signed raw transaction bytes; nothing for an invalid key.
std::optional<std::string> SignLegacy(const LegacyTransaction& tx, std::string_view privateKey);
// "0x" hash of raw transaction bytes, as the node reports it.
std::string TransactionHash(std::string_view raw);

}  // namespace wallet::sdk
