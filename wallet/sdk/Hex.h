#pragma once
// Hexadecimal text and the big integers of the chain (amounts, gas, nonces).
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace wallet::sdk {

using BigInt = boost::multiprecision::cpp_int;

// Lower-case digits, no prefix.
std::string ToHex(std::string_view bytes);
// Accepts an optional 0x prefix and either letter case; nothing for odd length or a non-digit.
std::optional<std::string> FromHex(std::string_view hex);

// Big-endian bytes without leading zero bytes (zero is empty), as RLP wants integers.
std::string MinimalBytes(const BigInt& value);
// The value in 32 big-endian bytes; nothing when negative or too large.
std::optional<std::string> Word(const BigInt& value);
BigInt FromBytes(std::string_view bigEndian);

// "0x" quantities of JSON-RPC: "0x0", "0x1a"; nothing for an empty, non-hex or signed text.
std::optional<BigInt> ParseQuantity(std::string_view text);
std::string Quantity(const BigInt& value);
// Decimal digits only (no sign); nothing otherwise.
std::optional<BigInt> ParseDecimal(std::string_view text);
std::string Decimal(const BigInt& value);

// A 0x address with 40 hex digits, either case.
bool IsAddress(std::string_view text);
std::string Lower(std::string_view text);

}  // namespace wallet::sdk
