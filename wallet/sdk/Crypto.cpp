/*
 * Creates secp256k1 keys, derives their addresses and signs digests, wallet messages and the login
 * token. The calls build on one another: SignLoginToken derives the address, puts it into
 * LoginMessage and signs that through SignPersonalMessage and SignDigest. Keys travel as 32 raw
 * bytes and are checked before use, so a bad key yields nothing. The one shared state is the
 * library context.
 */
#include "wallet/sdk/Crypto.h"

#include <cryptopp/keccak.h>
#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace wallet::sdk {

namespace {

const secp256k1_context* Context() {
  // Created once; only read afterwards.
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

const unsigned char* U8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The size is tested first because the library reads 32 bytes whatever the view holds.
bool ValidKey(std::string_view key) {
  return key.size() == 32 && secp256k1_ec_seckey_verify(Context(), U8(key)) == 1;
}

}  // namespace

Hash32 Keccak256(std::string_view bytes) {
  Hash32 out{};
  // This is Keccak with its original padding, as Ethereum uses it; SHA3-256 gives other hashes for
  // the same bytes.
  CryptoPP::Keccak_256 k;
  k.Update(U8(bytes), bytes.size());
  k.Final(out.data());
  return out;
}

std::optional<std::string> GeneratePrivateKey() {
  std::string key(32, '\0');
  // A draw outside the curve order is astronomically rare; a few tries bound the loop.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Any result but 1 means the buffer cannot be relied on as random, so no key is made from it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1) return std::nullopt;
    if (ValidKey(key)) return key;
  }
  return std::nullopt;
}

std::optional<std::string> AddressOfKey(std::string_view privateKey) {
  if (!ValidKey(privateKey)) return std::nullopt;
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(Context(), &pub, U8(privateKey))) return std::nullopt;
  unsigned char raw[65];
  size_t rawLen = sizeof raw;
  secp256k1_ec_pubkey_serialize(Context(), raw, &rawLen, &pub, SECP256K1_EC_UNCOMPRESSED);
  // The first of the 65 bytes only marks the uncompressed form. The hash covers the 64 bytes of x
  // and y, and its last 20 bytes are the address.
  const Hash32 h = Keccak256(std::string_view(reinterpret_cast<const char*>(raw + 1), 64));
  return "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data() + 12), 20));
}

std::string ChecksumAddress(std::string_view address) {
  std::string lower = Lower(address.substr(address.starts_with("0x") ? 2 : 0));
  const Hash32 h = Keccak256(lower);
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // Character i is paired with hex digit i of the hash: the high half of a byte for even i, the
    // low half for odd. The digits 0 to 9 sort below 'a' and stay as they are.
    const int nibble = (i % 2 == 0) ? h[i / 2] >> 4 : h[i / 2] & 15;
    if (lower[i] >= 'a' && nibble >= 8) lower[i] = char(lower[i] - 'a' + 'A');
  }
  return "0x" + lower;
}

std::optional<Signature> SignDigest(const Hash32& digest, std::string_view privateKey) {
  if (!ValidKey(privateKey)) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature sig;
  // Default nonce function: RFC 6979. libsecp256k1 always produces the low-s form.
  if (!secp256k1_ecdsa_sign_recoverable(Context(), &sig, digest.data(), U8(privateKey), nullptr,
                                        nullptr))
    return std::nullopt;
  unsigned char compact[64];
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), compact, &recid, &sig);
  Signature out;
  std::copy(compact, compact + 32, out.r.begin());
  std::copy(compact + 32, compact + 64, out.s.begin());
  out.recid = recid;
  return out;
}

Hash32 PersonalMessageDigest(std::string_view message) {
  // Kept apart from the next text: in one literal, the E of Ethereum would be read as another
  // digit of the hex escape.
  std::string envelope = "\x19";
  envelope += "Ethereum Signed Message:\n";
  envelope += std::to_string(message.size());
  envelope += message;
  return Keccak256(envelope);
}

std::optional<std::string> SignPersonalMessage(std::string_view message,
                                               std::string_view privateKey) {
  const auto sig = SignDigest(PersonalMessageDigest(message), privateKey);
  if (!sig) return std::nullopt;
  std::string bytes(sig->r.begin(), sig->r.end());
  bytes.append(sig->s.begin(), sig->s.end());
  bytes += char(27 + sig->recid);
  return "0x" + ToHex(bytes);
}

// The signature covers these exact bytes, so the line order, the lower-case wallet and the missing
// line break at the end are all part of the format.
std::string LoginMessage(std::string_view chain, std::string_view wallet, std::string_view uuid,
                         std::int64_t issuedMs) {
  std::string m = "endless login\nchain: ";
  m += chain;
  m += "\nwallet: ";
  m += Lower(wallet);
  m += "\nuuid: ";
  m += uuid;
  m += "\nissued: ";
  m += std::to_string(issuedMs);
  return m;
}

std::optional<std::string> SignLoginToken(std::string_view privateKey, std::string_view chain,
                                          std::string_view uuid, std::int64_t issuedMs) {
  const auto wallet = AddressOfKey(privateKey);
  if (!wallet) return std::nullopt;
  const auto sig = SignPersonalMessage(LoginMessage(chain, *wallet, uuid, issuedMs), privateKey);
  if (!sig) return std::nullopt;
  // issuedMs stands in the token as well as in the signed text. The chain and uuid are signed but
  // not included, so a checker has to know them to rebuild the message.
  return "v1:" + std::to_string(issuedMs) + ":" + *wallet + ":" + *sig;
}

std::optional<std::string> RandomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return std::nullopt;
  // Sets the version digit to 4 and, on the next line, the variant bits to 10: a byte of 0xff
  // becomes 0x4f here and 0xbf there.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const std::string hex = ToHex(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace wallet::sdk
