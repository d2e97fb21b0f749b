/*
 * Builds signed legacy EVM transactions byte by byte and the call data of a token transfer. The
 * helpers turn integers and byte strings into RLP. SignLegacy encodes the field list twice: once
 * with the chain id for the digest to sign, and once with the signature for the bytes to send. No
 * state is kept between calls.
 */
#include "devserver/EvmTransaction.h"

#include <vector>

#include "devserver/Crypto.h"

namespace devserver {

namespace {

std::string BigEndian(std::uint64_t v) {
  std::string out;
  while (v) {
    out.insert(out.begin(), char(v & 0xff));
    v >>= 8;
  }
  return out;  // zero is the empty string
}

// An RLP integer has no leading zero bytes: a 32-byte word holding 1 becomes the single byte 0x01,
// an all-zero word the empty string.
std::string StripZeros(std::string bytes) {
  const auto first = bytes.find_first_not_of('\0');
  return first == std::string::npos ? std::string() : bytes.substr(first);
}

// Up to 55 bytes the size fits in the prefix byte; beyond that the prefix tells how many size
// bytes follow. A 1024-byte string gives 0xb9 0x04 0x00.
std::string Length(std::size_t size, unsigned char shortBase, unsigned char longBase) {
  if (size <= 55) return std::string(1, char(shortBase + size));
  const std::string len = BigEndian(size);
  return char(longBase + len.size()) + len;
}

std::string RlpString(const std::string& bytes) {
  // Such a byte is its own encoding; 0x80 alone becomes 0x81 0x80.
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return bytes;
  return Length(bytes.size(), 0x80, 0xb7) + bytes;
}

std::string RlpList(const std::vector<std::string>& items) {
  std::string body;
  for (const auto& item : items) body += RlpString(item);
  return Length(body.size(), 0xc0, 0xf7) + body;
}

std::string HexOf(const Hash32& h) {
  return ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

}  // namespace

std::optional<SignedTransaction> SignLegacy(const LegacyTransaction& tx, const std::string& key) {
  const auto to = FromHex(tx.to);
  const auto value = FromHex(tx.value);
  if (!to || to->size() != 20 || !value || value->size() != 32) return std::nullopt;
  std::vector<std::string> fields = {BigEndian(tx.nonce),    BigEndian(tx.gasPrice),
                                     BigEndian(tx.gasLimit), *to,
                                     StripZeros(*value),     tx.data};
  std::vector<std::string> unsigned_ = fields;
  // EIP-155 signs the chain id and two empty items along with the fields, which ties the signature
  // to one chain.
  unsigned_.insert(unsigned_.end(), {BigEndian(tx.chainId), "", ""});
  const auto signature = SignDigest(Keccak256(RlpList(unsigned_)), key);
  if (!signature || signature->size() != 65) return std::nullopt;
  // The last signature byte is 27 plus the recovery bit. With 28 on chain 1 the field below
  // becomes 1 * 2 + 35 + 1 = 38.
  const std::uint64_t recovery = static_cast<unsigned char>((*signature)[64]) - 27u;
  fields.push_back(BigEndian(tx.chainId * 2 + 35 + recovery));
  // Both signature halves are integers in RLP, so their leading zeros must go too.
  fields.push_back(StripZeros(signature->substr(0, 32)));
  fields.push_back(StripZeros(signature->substr(32, 32)));
  const std::string raw = RlpList(fields);
  return SignedTransaction{"0x" + ToHex(raw), "0x" + HexOf(Keccak256(raw))};
}

std::optional<std::string> Erc20TransferData(const std::string& to, const std::string& amountWord) {
  const auto address = FromHex(to);
  const auto amount = FromHex(amountWord);
  if (!address || address->size() != 20 || !amount || amount->size() != 32) return std::nullopt;
  const Hash32 selector = Keccak256("transfer(address,uint256)");
  // Four selector bytes, the address padded on the left to 32 bytes, then the amount: 68 bytes in
  // all.
  return std::string(reinterpret_cast<const char*>(selector.data()), 4) + std::string(12, '\0') +
         *address + *amount;
}

}  // namespace devserver
