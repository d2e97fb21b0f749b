#pragma once
// Cryptographic helpers of the service: hashes for stored tokens, random tokens, the end token's
// AES-256-CBC, and the secp256k1 address recovery behind the wallet login token.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

using Hash32 = std::array<std::uint8_t, 32>;

std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);  // accepts an optional "0x"

// Lower-case hex of SHA-256; tokens are stored only in this form.
std::string Sha256Hex(std::string_view data);
Hash32 Keccak256(std::string_view data);

// `bytes` random bytes from the system's generator, as lower-case hex; nothing on failure.
std::optional<std::string> RandomHex(std::size_t bytes);

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; nothing for malformed text.
std::optional<std::string> Base64Decode(std::string_view text);

// AES-256-CBC with PKCS#7 padding. Key 32 bytes, vector 16 bytes; nothing on any failure
// (wrong sizes, bad padding).
std::optional<std::string> AesCbcEncrypt(std::string_view plain, std::string_view key,
                                         std::string_view iv);
std::optional<std::string> AesCbcDecrypt(std::string_view cipher, std::string_view key,
                                         std::string_view iv);

// "0x" + 40 lower-case hex digits of the account whose key made the 65-byte recoverable
// signature r || s || v (v = 0, 1, 27 or 28) over `digest`; nothing when it does not recover.
std::optional<std::string> RecoverAddress(const Hash32& digest, std::string_view signature);

// The address of a 32-byte secp256k1 private key; nothing for an invalid key.
std::optional<std::string> AddressOfKey(std::string_view privateKey);
// A 65-byte r || s || v signature (v = 27 or 28) of `digest`; nothing for an invalid key.
std::optional<std::string> SignDigest(const Hash32& digest, std::string_view privateKey);

// Case-insensitive comparison for hex addresses.
bool SameAddress(std::string_view a, std::string_view b);

}  // namespace devserver
