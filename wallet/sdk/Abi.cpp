/*
 * Builds call data by turning arguments into 64-digit hex words and joining them behind the
 * function's selector; one argument that cannot be converted empties the whole result. The
 * decoders go the other way: they turn an answer into raw bytes, check its length and only then
 * cut words out of it.
 */
#include "wallet/sdk/Abi.h"

namespace wallet::sdk::abi {

namespace {

// Selectors: the first four bytes of Keccak-256 of each signature, fixed by the standards.
constexpr std::string_view kTransfer = "a9059cbb";  // transfer(address,uint256)
constexpr std::string_view kSafeTransferFrom =
    "42842e0e";                                      // safeTransferFrom(address,address,uint256)
constexpr std::string_view kBalanceOf = "70a08231";  // balanceOf(address)
constexpr std::string_view kTokenOfOwnerByIndex = "2f745c59";
constexpr std::string_view kTokenURI = "c87b56dd";
constexpr std::string_view kOwnerOf = "6352211e";
constexpr std::string_view kSupportsInterface = "01ffc9a7";

// Pads on the left: 24 zeros and the 40 address digits fill one word. The check comes first
// because substr(2) relies on the 0x prefix.
std::optional<std::string> AddressWord(std::string_view address) {
  if (!IsAddress(address)) return std::nullopt;
  return std::string(24, '0') + Lower(address.substr(2));
}

std::optional<std::string> UintWord(const BigInt& value) {
  const auto w = Word(value);
  if (!w) return std::nullopt;
  return ToHex(*w);
}

// The fold takes the words in argument order and stops reading them once one is empty. Transfer
// gets 2 + 8 + 2 * 64 = 138 characters.
template <class... Words>
std::optional<std::string> Call(std::string_view selector, const Words&... words) {
  std::string out = "0x" + std::string(selector);
  bool ok = true;
  ((ok = ok && words.has_value(), out += ok ? *words : std::string()), ...);
  if (!ok) return std::nullopt;
  return out;
}

// An answer of "0x" passes here as zero bytes, so the decoders still check the size they need.
std::optional<std::string> Bytes(std::string_view hex) {
  auto b = FromHex(hex);
  if (!b || b->size() % 32) return std::nullopt;
  return b;
}

}  // namespace

std::optional<std::string> Transfer(std::string_view to, const BigInt& amount) {
  return Call(kTransfer, AddressWord(to), UintWord(amount));
}
std::optional<std::string> SafeTransferFrom(std::string_view from, std::string_view to,
                                            const BigInt& tokenId) {
  return Call(kSafeTransferFrom, AddressWord(from), AddressWord(to), UintWord(tokenId));
}
std::optional<std::string> BalanceOf(std::string_view owner) {
  return Call(kBalanceOf, AddressWord(owner));
}
std::optional<std::string> TokenOfOwnerByIndex(std::string_view owner, const BigInt& index) {
  return Call(kTokenOfOwnerByIndex, AddressWord(owner), UintWord(index));
}
std::optional<std::string> TokenURI(const BigInt& tokenId) {
  return Call(kTokenURI, UintWord(tokenId));
}
std::optional<std::string> OwnerOf(const BigInt& tokenId) {
  return Call(kOwnerOf, UintWord(tokenId));
}
std::optional<std::string> SupportsInterface(std::string_view interfaceId4Bytes) {
  // A bytes4 argument is padded on the right, unlike numbers and addresses: 8 digits and 56 zeros.
  if (interfaceId4Bytes.size() != 8 || !FromHex(interfaceId4Bytes)) return std::nullopt;
  return "0x" + std::string(kSupportsInterface) + Lower(interfaceId4Bytes) + std::string(56, '0');
}
std::string Decimals() {
  return "0x313ce567";
}
std::string Symbol() {
  return "0x95d89b41";
}
std::string Name() {
  return "0x06fdde03";
}

std::optional<BigInt> DecodeUint(std::string_view hex) {
  const auto b = Bytes(hex);
  if (!b || b->size() < 32) return std::nullopt;
  return FromBytes(std::string_view(*b).substr(0, 32));
}

std::optional<std::string> DecodeString(std::string_view hex) {
  const auto b = Bytes(hex);
  if (!b || b->size() < 64) return std::nullopt;
  const std::string_view data = *b;
  // The first word says where the string starts: its length stands there, then its bytes. "ABC"
  // usually comes as offset 32, length 3 and the text at byte 64.
  const BigInt offset = FromBytes(data.substr(0, 32));
  // Compared as BigInt, since the cast below could cut a 256-bit offset down to a small one.
  if (offset > BigInt(data.size() - 32)) return std::nullopt;
  const auto at = static_cast<std::size_t>(offset);
  const BigInt length = FromBytes(data.substr(at, 32));
  if (length > BigInt(data.size() - at - 32)) return std::nullopt;
  return std::string(data.substr(at + 32, static_cast<std::size_t>(length)));
}

std::optional<std::string> DecodeAddress(std::string_view hex) {
  const auto b = Bytes(hex);
  if (!b || b->size() < 32) return std::nullopt;
  const BigInt v = FromBytes(std::string_view(*b).substr(0, 32));
  // An address fills the low 20 bytes; a bit set above them means the word is something else.
  if ((v >> 160) != 0) return std::nullopt;
  return "0x" + ToHex(std::string_view(*b).substr(12, 20));
}

}  // namespace wallet::sdk::abi
