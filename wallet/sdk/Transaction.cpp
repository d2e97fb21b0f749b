/*
 * Encodes and signs legacy transactions. The hash to sign and the raw bytes to send both start
 * from the same six encoded fields, so the two cannot drift apart; signing then puts the signature
 * where the hash had the chain id and two zeros. Items are encoded before they join a list,
 * because the list prefix counts encoded bytes.
 */
#include "wallet/sdk/Transaction.h"

namespace wallet::sdk {

namespace {

// Under 56 bytes the length sits in the prefix byte itself; from there on that byte tells how many
// length bytes follow, so a 56-byte string starts with b8 38.
std::string LengthPrefix(std::size_t length, unsigned char shortBase) {
  if (length < 56) return std::string(1, char(shortBase + length));
  const std::string len = MinimalBytes(BigInt(length));
  return std::string(1, char(shortBase + 55 + len.size())) + len;
}

std::string RlpInt(const BigInt& value) {
  return RlpString(MinimalBytes(value));
}

std::vector<std::string> Fields(const LegacyTransaction& tx) {
  return {RlpInt(tx.nonce), RlpInt(tx.gasPrice), RlpInt(tx.gasLimit),
          RlpString(tx.to), RlpInt(tx.value),    RlpString(tx.data)};
}

}  // namespace

std::string RlpString(std::string_view bytes) {
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return std::string(bytes);
  return LengthPrefix(bytes.size(), 0x80) + std::string(bytes);
}

std::string RlpList(const std::vector<std::string>& encodedItems) {
  std::string payload;
  for (const auto& item : encodedItems) payload += item;
  return LengthPrefix(payload.size(), 0xc0) + payload;
}

Hash32 SigningHash(const LegacyTransaction& tx) {
  auto items = Fields(tx);
  items.push_back(RlpInt(tx.chainId));
  items.push_back(RlpInt(0));
  items.push_back(RlpInt(0));
  return Keccak256(RlpList(items));
}

std::optional<std::string> SignLegacy(const LegacyTransaction& tx, std::string_view privateKey) {
  const auto sig = SignDigest(SigningHash(tx), privateKey);
  if (!sig) return std::nullopt;
  auto items = Fields(tx);
  // Chain id 56 with recid 1 gives 1 + 112 + 35 = 148.
  items.push_back(RlpInt(BigInt(sig->recid) + tx.chainId * 2 + 35));
  // Going through an integer drops leading zero bytes, which RLP integers must not have.
  items.push_back(
      RlpInt(FromBytes(std::string_view(reinterpret_cast<const char*>(sig->r.data()), 32))));
  items.push_back(
      RlpInt(FromBytes(std::string_view(reinterpret_cast<const char*>(sig->s.data()), 32))));
  return RlpList(items);
}

std::string TransactionHash(std::string_view raw) {
  const Hash32 h = Keccak256(raw);
  return "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

}  // namespace wallet::sdk
