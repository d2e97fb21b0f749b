#pragma once
// The wallet login token: the wallet signs a short login message naming the account's `uuid`
// with the account's secp256k1 key; the service recovers the signing address from it, so it
// never has to trust the client about which wallet it is. Format: devserver/LOGIN_TOKEN.md.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/Crypto.h"

namespace devserver {

// `wallet` in lower case, as "0x" and 40 hex digits.
std::string LoginMessage(std::string_view chain, std::string_view wallet, std::string_view uuid,
                         std::int64_t issuedMs);
// Keccak-256 of the message in the signed-message envelope of EVM wallets.
Hash32 LoginDigest(std::string_view message);

// The token a wallet produces for `uuid` with `privateKey` (32 raw bytes).
std::optional<std::string> MakeLoginToken(std::string_view privateKey, std::string_view chain,
                                          std::string_view uuid, std::int64_t issuedMs);

struct LoginCheck {
  std::optional<std::string> address;  // lower-case "0x..." when the token is good
  std::string error;                   // why not, for the answer's message (never the token)
};

LoginCheck VerifyLoginToken(std::string_view token, std::string_view chain, std::string_view uuid,
                            std::int64_t nowMs, std::int64_t maxAgeMs);

}  // namespace devserver
