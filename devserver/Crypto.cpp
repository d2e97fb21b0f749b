/*
 * Hashes, encodes, encrypts and signs through Crypto++, OpenSSL and libsecp256k1, passing bytes as
 * plain strings and answering input it cannot use with an empty optional. Signing and recovery
 * mirror each other: SignDigest writes the r || s || v layout that RecoverAddress reads.
 * RecoverAddress and AddressOfKey both end in AddressOfPubkey, so one account yields the same
 * lower-case text by either way. The secp256k1 functions share one context; the rest keep nothing
 * between calls.
 */
#include "devserver/Crypto.h"

#include <cryptopp/keccak.h>
#include <cryptopp/sha.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cctype>
#include <memory>

namespace devserver {

namespace {

const secp256k1_context* Context() {
  // One context for the process; after creation it is only read, so threads may share it.
  static secp256k1_context* ctx =
      secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
  return ctx;
}

const unsigned char* U8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Serves both directions, as EVP takes the direction as a flag. PKCS#7 padding is EVP's default
// and is left on.
std::optional<std::string> AesCbc(bool encrypt, std::string_view in, std::string_view key,
                                  std::string_view iv) {
  // EVP reads 32 and 16 bytes through bare pointers, so the lengths have to be checked before it
  // sees them.
  if (key.size() != 32 || iv.size() != 16) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, U8(key), U8(iv), encrypt ? 1 : 0) !=
      1)
    return std::nullopt;
  std::string out(in.size() + 32, '\0');
  int len1 = 0;
  int len2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &len1, U8(in), int(in.size())) != 1) return std::nullopt;
  // Decryption checks the padding here, so a wrong key usually fails at this call. Encrypting 20
  // bytes gives len1 = 16 and len2 = 16; decrypting those 32 gives 16 + 4 = 20.
  if (EVP_CipherFinal_ex(ctx.get(), o + len1, &len2) != 1) return std::nullopt;
  out.resize(std::size_t(len1 + len2));
  return out;
}

std::string AddressOfPubkey(const secp256k1_pubkey& pub) {
  unsigned char raw[65];
  size_t rawLen = sizeof raw;
  secp256k1_ec_pubkey_serialize(Context(), raw, &rawLen, &pub, SECP256K1_EC_UNCOMPRESSED);
  // The first of the 65 bytes only marks the uncompressed format, so the 64 bytes of x and y are
  // hashed. The address is the last 20 of the 32 hash bytes, hence the offset 12.
  Hash32 h = Keccak256(std::string_view(reinterpret_cast<const char*>(raw + 1), 64));
  return "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data() + 12), 20));
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a byte above 0x7f in a signed char would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An empty string or a bare "0x" gives an empty result, not a failure; a caller that needs bytes
// checks for that itself.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  if (hex.size() % 2) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = val(hex[i]);
    int lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  // Every authorised request hashes its bearer token: OpenSSL's EVP looks the algorithm up on
  // each call, which cost as much as the hash itself.
  unsigned char md[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(md, U8(data), data.size());
  return ToHex(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

Hash32 Keccak256(std::string_view data) {
  Hash32 out{};
  // Keccak with its original padding, as Ethereum uses it; the standardised SHA3-256 gives other
  // hashes for the same data.
  CryptoPP::Keccak_256 k;
  k.Update(U8(data), data.size());
  k.Final(out.data());
  return out;
}

std::optional<std::string> RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // Without this check a failed generator would hand out the zero-filled buffer as a token.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1)
    return std::nullopt;
  return ToHex(raw);
}

std::string Base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL, which needs the extra byte but is not counted in n.
  // Five bytes take 4 * 2 + 1 = 9, and n = 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), U8(bytes), int(bytes.size()));
  out.resize(std::size_t(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4) return std::nullopt;
  // EVP_DecodeBlock tolerates white space around the text, so the alphabet is checked here first.
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
      return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), U8(text), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock keeps the bytes that stand for the padding; drop them.
  std::size_t pad = 0;
  // "QQ==" decodes to n = 3 bytes, of which two are padding, leaving the single byte "A".
  if (text.ends_with("=="))
    pad = 2;
  else if (text.ends_with("="))
    pad = 1;
  out.resize(std::size_t(n) - pad);
  return out;
}

std::optional<std::string> AesCbcEncrypt(std::string_view plain, std::string_view key,
                                         std::string_view iv) {
  return AesCbc(true, plain, key, iv);
}

std::optional<std::string> AesCbcDecrypt(std::string_view cipher, std::string_view key,
                                         std::string_view iv) {
  // Padding makes even an empty plaintext one full block, so valid ciphertext is never empty and
  // always a multiple of 16.
  if (cipher.empty() || cipher.size() % 16) return std::nullopt;
  return AesCbc(false, cipher, key, iv);
}

std::optional<std::string> RecoverAddress(const Hash32& digest, std::string_view signature) {
  if (signature.size() != 65) return std::nullopt;
  // Brings both spellings of v to the library's recovery id: 27 becomes 0 and 28 becomes 1. Ids 2
  // and 3, which the library would parse, are refused.
  int v = static_cast<unsigned char>(signature[64]);
  if (v >= 27) v -= 27;
  if (v != 0 && v != 1) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature sig;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(Context(), &sig, U8(signature), v))
    return std::nullopt;
  // Only the low-s form of a signature counts, as EVM clients require: its high-s twin
  // (n - s with the other v) recovers the same key and would make one signature two tokens.
  secp256k1_ecdsa_signature plain;
  secp256k1_ecdsa_recoverable_signature_convert(Context(), &plain, &sig);
  // Normalize returns 1 when s was high. Only that answer is wanted, so the output is null; the
  // conversion above is needed because it takes no recoverable signature.
  if (secp256k1_ecdsa_signature_normalize(Context(), nullptr, &plain)) return std::nullopt;
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recover(Context(), &pub, &sig, digest.data())) return std::nullopt;
  return AddressOfPubkey(pub);
}

std::optional<std::string> AddressOfKey(std::string_view privateKey) {
  // The length goes first because the verify call reads 32 bytes whatever the view holds. It
  // refuses zero and values not below the curve order.
  if (privateKey.size() != 32 || !secp256k1_ec_seckey_verify(Context(), U8(privateKey)))
    return std::nullopt;
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(Context(), &pub, U8(privateKey))) return std::nullopt;
  return AddressOfPubkey(pub);
}

std::optional<std::string> SignDigest(const Hash32& digest, std::string_view privateKey) {
  if (privateKey.size() != 32 || !secp256k1_ec_seckey_verify(Context(), U8(privateKey)))
    return std::nullopt;
  secp256k1_ecdsa_recoverable_signature sig;
  // With no nonce function given, the library derives the nonce from key and digest, so signing
  // the same digest again gives the same bytes. Its signatures are low-s, the form RecoverAddress
  // demands.
  if (!secp256k1_ecdsa_sign_recoverable(Context(), &sig, digest.data(), U8(privateKey), nullptr,
                                        nullptr))
    return std::nullopt;
  std::string out(65, '\0');
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(
      Context(), reinterpret_cast<unsigned char*>(out.data()), &recid, &sig);
  out[64] = char(27 + recid);
  return out;
}

// Compares text, not decoded bytes: an address with "0x" differs from the same one without it, and
// two empty strings are equal.
bool SameAddress(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace devserver
