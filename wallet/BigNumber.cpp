/*
 * Turns decimal texts and gwei fees into big integers, and big integers, chain ids and bytes into
 * hex texts, without shared state.
 */
#include "wallet/BigNumber.h"

#include <cmath>
#include <cstdio>

namespace walletfmt {

std::optional<BigNumber> ParseDecimal(std::string_view text) {
  // 80 digits hold any 256-bit value; longer texts are refused before any arithmetic.
  if (text.empty() || text.size() > 80) return std::nullopt;
  BigNumber out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    out = out * 10 + (c - '0');
  }
  return out;
}

std::string SignedHex(const BigNumber& value) {
  if (value <= 0) return "0";
  std::string digits;
  BigNumber rest = value;
  static constexpr char kDigits[] = "0123456789abcdef";
  while (rest > 0) {
    digits.insert(digits.begin(), kDigits[static_cast<unsigned>(rest & 15)]);
    rest >>= 4;
  }
  // 128 gives "80", whose top bit would read as a sign, so it becomes "080"; 127 stays "7f".
  if (digits[0] >= '8') digits.insert(digits.begin(), '0');
  return digits;
}

std::optional<BigNumber> GweiToWei(double gwei) {
  if (!std::isfinite(gwei) || gwei < 0) return std::nullopt;
  const double wei = std::trunc(gwei * 1e9);
  if (!std::isfinite(wei)) return std::nullopt;
  // Exact for every double: the integer part is taken apart in 32-bit pieces.
  BigNumber out = 0;
  int exponent = 0;
  const double mantissa = std::frexp(wei, &exponent);  // wei = mantissa * 2^exponent
  // A double has 53 significant bits, so the scaled mantissa is whole and the cast loses nothing.
  // For 1 gwei, exponent is 30 and the right shift by 23 gives 1000000000 back.
  const auto bits = static_cast<unsigned long long>(std::ldexp(mantissa, 53));
  out = bits;
  if (exponent >= 53)
    out <<= (exponent - 53);
  else
    out >>= (53 - exponent);
  return out;
}

std::string ChainIdText(int64_t chainId) {
  char buffer[32];
  // Eight digits is a minimum width; a larger id is written in full.
  std::snprintf(buffer, sizeof buffer, "0x%08llx", static_cast<unsigned long long>(chainId));
  return buffer;
}

std::string UpperHexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  out.reserve(2 + bytes.size() * 2);
  // The unsigned type keeps bytes above 0x7f from becoming negative indexes.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace walletfmt
