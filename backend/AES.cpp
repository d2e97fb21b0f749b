/*
 * Makes a run's end token by enciphering a text and encoding the result as Base64. AESEncrypt
 * picks the key for the current server, checks the settings and hands over to Encrypt, which does
 * the work through OpenSSL's EVP calls. Both return nothing on failure, but only AESEncrypt logs
 * why.
 */
#include "backend/AES.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "backend/PlarixNet.h"
#include "core/BuildSettings.h"
#include "engine/Log.h"

namespace PlarixApi {

// The 32 characters serve directly as the 32 key bytes of AES-256; they are not decoded first.
bool AES::IsValidKey(std::string_view key) {
  if (key.size() != 32) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<std::string> AES::Encrypt(std::string_view text, std::string_view key,
                                        std::string_view iv) {
  // EVP takes bare pointers and reads 32 and 16 bytes from them, so shorter input would be read
  // past its end.
  if (key.size() != 32 || iv.size() != 16) return std::nullopt;
  // The deleter frees the context on every return path.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) != 1) {
    return std::nullopt;
  }
  // PKCS#7 padding is EVP's default for block ciphers.
  std::vector<unsigned char> cipher(text.size() + 16);
  int written = 0;
  int last = 0;
  // Padding adds 1 to 16 bytes, so the buffer's 16 spare bytes are enough. For 20 bytes of text,
  // Update writes 16 and Final the last 16.
  if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &written,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher.data() + written, &last) != 1) {
    return std::nullopt;
  }
  const int cipherSize = written + last;
  // EVP_EncodeBlock writes standard Base64 with '=' padding and no line breaks.
  std::string encoded(4 * ((cipherSize + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), cipher.data(), cipherSize);
  // Drops the terminating NUL that EVP_EncodeBlock writes but does not count: 32 cipher bytes need
  // 45 characters of room and leave 44.
  encoded.resize(static_cast<size_t>(n));
  return encoded;
}

std::optional<std::string> AES::AESEncrypt(const std::string& text) {
  const auto& settings = BuildSettings::Current();
  const bool test = PlarixNet::IsTest();
  const std::string& key = settings.EndTokenKey(test);
  // Stricter than Encrypt, which checks only the key's length.
  if (!IsValidKey(key)) {
    engine::Log::Error(std::string("AES: the end-token key for the ") +
                       (test ? "test" : "production") +
                       " server is not configured (32 lower-case letters or digits)");
    return std::nullopt;
  }
  if (settings.EndTokenIV.size() != 16) {
    engine::Log::Error("AES: the end-token vector is not configured (16 bytes)");
    return std::nullopt;
  }
  auto token = Encrypt(text, key, settings.EndTokenIV);
  // Key and vector sizes have passed by now, so what is left is a failure inside OpenSSL.
  if (!token) engine::Log::Error("AES: the end token could not be enciphered");
  return token;
}

}  // namespace PlarixApi
