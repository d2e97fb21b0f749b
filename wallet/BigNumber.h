#pragma once
// Arbitrary-precision integers of the chain (amounts, balances, gas prices) and the hexadecimal
// texts the wallet writes.
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

using BigNumber = boost::multiprecision::cpp_int;

namespace walletfmt {

// Decimal digits only; nothing for a sign, a blank, an empty or over-long text.
std::optional<BigNumber> ParseDecimal(std::string_view text);

// Lower-case hex digits of a non-negative value the way a signed big integer writes them: a
// first digit of 8 to f gets a leading 0, so the value never reads as negative (3 gwei is
// "0b2d05e00", 1 gwei "3b9aca00"). Zero is "0".
std::string SignedHex(const BigNumber& value);

// A fee in gwei as wei, truncated toward zero; nothing for a negative, infinite or NaN value.
std::optional<BigNumber> GweiToWei(double gwei);

// "0x" and eight zero-padded lower-case hex digits: 97 gives "0x00000061".
std::string ChainIdText(int64_t chainId);

// "0x" and two upper-case hex digits per byte of `bytes`.
std::string UpperHexText(std::string_view bytes);

}  // namespace walletfmt
