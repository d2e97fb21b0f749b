/*
 * Converts between bytes, hex or decimal text and big integers. The parsers return nothing for
 * text they cannot read in full. MinimalBytes is the common step for writing integers as bytes or
 * hex: Word pads its result to 32 bytes, Quantity shortens it to the fewest digits.
 */
#include "wallet/sdk/Hex.h"

#include <cctype>
#include <vector>

namespace wallet::sdk {

namespace {
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string_view Unprefixed(std::string_view hex) {
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  return hex;
}
}  // namespace

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps bytes from 0x80 up positive, so the shift gives an index of 0 to 15.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  hex = Unprefixed(hex);
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = Digit(hex[i]);
    const int lo = Digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
  }
  return out;
}

std::string MinimalBytes(const BigInt& value) {
  // Negative values come out empty just like zero, so a caller that must tell them apart checks
  // the sign first, as Word does.
  if (value <= 0) return {};
  std::vector<unsigned char> bytes;
  boost::multiprecision::export_bits(value, std::back_inserter(bytes), 8, true);
  std::size_t skip = 0;
  while (skip < bytes.size() && bytes[skip] == 0) ++skip;
  return std::string(bytes.begin() + std::ptrdiff_t(skip), bytes.end());
}

std::optional<std::string> Word(const BigInt& value) {
  if (value < 0) return std::nullopt;
  std::string bytes = MinimalBytes(value);
  // 2^256 needs 33 bytes and is refused here; 2^256 - 1 fills all 32.
  if (bytes.size() > 32) return std::nullopt;
  return std::string(32 - bytes.size(), '\0') + bytes;
}

BigInt FromBytes(std::string_view bigEndian) {
  BigInt out = 0;
  if (bigEndian.empty()) return out;
  boost::multiprecision::import_bits(out, bigEndian.begin(), bigEndian.end(), 8, true);
  return out;
}

std::optional<BigInt> ParseQuantity(std::string_view text) {
  if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
  text.remove_prefix(2);
  // 128 digits are 512 bits, which bounds the loop; whether a value fits 256 bits is left to Word.
  if (text.empty() || text.size() > 128) return std::nullopt;
  BigInt out = 0;
  for (char c : text) {
    const int d = Digit(c);
    if (d < 0) return std::nullopt;
    out = out * 16 + d;
  }
  return out;
}

std::string Quantity(const BigInt& value) {
  if (value <= 0) return "0x0";
  std::string hex = ToHex(MinimalBytes(value));
  // Bytes give digit pairs: 10 becomes 0a and loses its zero, while 26 stays 1a.
  if (hex[0] == '0') hex.erase(0, 1);
  return "0x" + hex;
}

std::optional<BigInt> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 100) return std::nullopt;
  BigInt out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    out = out * 10 + (c - '0');
  }
  return out;
}

std::string Decimal(const BigInt& value) {
  return value.str();
}

// Tests the form alone; mixed letter case is not verified as a checksum.
bool IsAddress(std::string_view text) {
  if (text.size() != 42 || !(text.starts_with("0x") || text.starts_with("0X"))) return false;
  for (char c : text.substr(2))
    if (Digit(c) < 0) return false;
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because std::tolower is undefined for negative char values other than EOF.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace wallet::sdk
