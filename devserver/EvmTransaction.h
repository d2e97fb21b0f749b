#pragma once
// Legacy (EIP-155) EVM transactions signed by the service: the withdrawal payer's VRT transfers.
#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

struct LegacyTransaction {
  std::uint64_t nonce = 0;
  std::uint64_t gasPrice = 0;
  std::uint64_t gasLimit = 0;
  std::string to;     // "0x" + 40 hex digits
  std::string value;  // 64 hex digits (a word), wei
  std::string data;   // raw bytes of the call
  std::uint64_t chainId = 0;
};

struct SignedTransaction {
  std::string raw;   // "0x" + hex of the signed RLP, for eth_sendRawTransaction
  std::string hash;  // "0x" + 64 hex digits
};

// Nothing for an invalid key or address.
std::optional<SignedTransaction> SignLegacy(const LegacyTransaction& tx, const std::string& key);

// The call data of ERC-20 transfer(to, amount) with a 64-hex-digit amount word.
std::optional<std::string> Erc20TransferData(const std::string& to, const std::string& amountWord);

}  // namespace devserver
