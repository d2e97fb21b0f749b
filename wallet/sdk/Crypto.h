#pragma once
// Keys, addresses, Keccak-256 and signatures of the wallet SDK.
//
// A private key is 32 raw bytes from the OS's random source, accepted only when it is a valid
// secp256k1 scalar. Signatures are deterministic (RFC 6979 nonces, libsecp256k1's default) and
// always carry the low s of the pair (s <= n/2), as the chain demands; `recid` is the recovery
// bit that EVM encodes in v. Nothing here logs: a key never reaches a log line from this file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/sdk/Hex.h"

namespace wallet::sdk {

using Hash32 = std::array<std::uint8_t, 32>;

Hash32 Keccak256(std::string_view bytes);

// 32 random bytes that form a valid key; nothing when the random source fails.
std::optional<std::string> GeneratePrivateKey();
// "0x" and 40 lower-case hex digits; nothing for a key that is not valid.
std::optional<std::string> AddressOfKey(std::string_view privateKey);
// EIP-55 mixed-case form of a 0x address (what most wallets show).
std::string ChecksumAddress(std::string_view address);

struct Signature {
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
  int recid = 0;  // 0 or 1
};
std::optional<Signature> SignDigest(const Hash32& digest, std::string_view privateKey);

// Keccak-256 of "\x19Ethereum Signed Message:\n" + decimal length + message.
Hash32 PersonalMessageDigest(std::string_view message);
// r, s, v (27 or 28) as "0x" and 130 hex digits, the personal-message signature of wallets.
std::optional<std::string> SignPersonalMessage(std::string_view message,
                                               std::string_view privateKey);

// The wallet login token the reference backend checks at registration and game start:
// "v1:<issued>:<wallet>:<signature>" over the five-line login message (devserver/LOGIN_TOKEN.md).
// `chain` is "bsc-testnet" for the test server, "bsc" for production.
std::string LoginMessage(std::string_view chain, std::string_view wallet, std::string_view uuid,
                         std::int64_t issuedMs);
std::optional<std::string> SignLoginToken(std::string_view privateKey, std::string_view chain,
                                          std::string_view uuid, std::int64_t issuedMs);

// A random RFC 4122 version-4 uuid, lower case; nothing when the random source fails.
std::optional<std::string> RandomUuid();

}  // namespace wallet::sdk
