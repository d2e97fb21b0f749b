// The end token: checked by deciphering it independently with libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backend/AES.h"
#include "backend/protocol/SeasonRecords.h"
#include "core/BuildSettings.h"
#include "engine/Log.h"

namespace {

using namespace PlarixApi;

// Key material made up per run, never written down.
std::string RandomText(size_t n, std::mt19937& rng) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Both bounds are inclusive and sizeof counts the closing NUL, so the last index is 37 - 2 = 35,
  // the character 9.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string out;
  for (size_t i = 0; i < n; ++i) out.push_back(kAlphabet[pick(rng)]);
  return out;
}

// Gives nullopt for text that is not base64 and for a failed decryption. The key must hold 32
// bytes and the iv 16, because the cipher reads that many through the raw pointers and is told no
// length.
std::optional<std::string> Decipher(const std::string& base64, const std::string& key,
                                    const std::string& iv) {
  if (base64.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> cipher(base64.size());
  int n = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                          static_cast<int>(base64.size()));
  if (n < 0) return std::nullopt;
  // DecodeBlock counts the '=' padding as zero bytes.
  if (!base64.empty() && base64.back() == '=') --n;
  // A 16-byte ciphertext is 24 characters ending in two '=' signs. DecodeBlock reports 18 for it,
  // and the two decrements bring back 16, the whole block that CBC needs.
  if (base64.size() > 1 && base64[base64.size() - 2] == '=') --n;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // DecryptUpdate may write up to one block more than its input, so the buffer has 16 spare bytes.
  std::vector<unsigned char> plain(static_cast<size_t>(n) + 16);
  int written = 0;
  int last = 0;
  // The && chain stops at the first failing step. The final step checks the padding, which is
  // where a wrong key normally shows.
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                                     reinterpret_cast<const unsigned char*>(key.data()),
                                     reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
                  EVP_DecryptUpdate(ctx, plain.data(), &written, cipher.data(), n) == 1 &&
                  EVP_DecryptFinal_ex(ctx, plain.data() + written, &last) == 1;
  // Freed before the result is examined, so that both ways out release the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(plain.data()),
                     static_cast<size_t>(written + last));
}

class EndToken : public ::testing::Test {
 protected:
  void SetUp() override {
    // Current() hands out one shared object. The copy is taken before the keys are replaced, so
    // that TearDown can put back the switch and all key fields for later tests.
    saved_ = BuildSettings::Current();
    // A wrong key can leave valid padding by chance, roughly once in 256 keys. The fixed seed
    // repeats the same draws, so the wrong-key check does not vary between runs.
    std::mt19937 rng(20240611);
    auto& s = BuildSettings::Current();
    s.EndTokenKeyTest = RandomText(32, rng);
    s.EndTokenKeyProduction = RandomText(32, rng);
    s.EndTokenIV = RandomText(16, rng);
    run_.seasonId = "12";
    run_.gameToken = "game-7";
    run_.props.push_back({"20001", 4200});
    run_.runTime = 61000;
    run_.totalAwardsScore = 30;
    run_.totalScore = 1234;
    run_.distance = 900;
    run_.distanceScore = 900;
    run_.awardsCount = 3;
    run_.blocks.push_back({"003", {{"star", 2}}});
  }
  void TearDown() override { BuildSettings::Current() = saved_; }

  BuildSettings saved_;
  GameEndRquestData run_;
};

TEST_F(EndToken, DeciphersToTheRunsCompactJson) {
  auto& s = BuildSettings::Current();
  s.IsTest = true;
  const std::string json = WriteJson(run_);
  const auto token = AES::AESEncrypt(json);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->find('\n'), std::string::npos);
  EXPECT_EQ(
      token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos);
  EXPECT_EQ(Decipher(*token, s.EndTokenKeyTest, s.EndTokenIV), json);
  // The production key must not open a test token, which shows that the switch really chose the
  // key.
  EXPECT_EQ(Decipher(*token, s.EndTokenKeyProduction, s.EndTokenIV), std::nullopt);
}

TEST_F(EndToken, KeyFollowsTheSwitchAndTheVectorIsFixed) {
  auto& s = BuildSettings::Current();
  const std::string json = WriteJson(run_);
  s.IsTest = true;
  const auto test1 = AES::AESEncrypt(json);
  const auto test2 = AES::AESEncrypt(json);
  s.IsTest = false;
  const auto production = AES::AESEncrypt(json);
  ASSERT_TRUE(test1 && test2 && production);
  // With a fixed vector the token depends only on key and text, so the same run encrypts to the
  // same token twice.
  EXPECT_EQ(*test1, *test2);
  EXPECT_NE(*test1, *production);
  EXPECT_EQ(Decipher(*production, s.EndTokenKeyProduction, s.EndTokenIV), json);
}

TEST_F(EndToken, BlockBoundariesAndLongTexts) {
  const std::string key = BuildSettings::Current().EndTokenKeyTest;
  const std::string iv = BuildSettings::Current().EndTokenIV;
  // Sizes on both sides of a block edge: 15 bytes pad to 16 and give 24 characters, while 16 bytes
  // pad to 32 and give 44.
  for (const size_t size : {0u, 1u, 15u, 16u, 17u, 48u, 1000u}) {
    const std::string text(size, 'x');
    const auto token = AES::Encrypt(text, key, iv);
    ASSERT_TRUE(token.has_value()) << size;
    // PKCS#7 always adds 1..16 bytes: whole blocks, one more for a full last block.
    EXPECT_EQ(token->size(), 4 * (((size / 16 + 1) * 16 + 2) / 3)) << size;
    EXPECT_EQ(token->find('\n'), std::string::npos) << size;
    EXPECT_EQ(Decipher(*token, key, iv), text) << size;
  }
}

TEST_F(EndToken, MissingOrMalformedKeyMaterialGivesNothing) {
  auto& s = BuildSettings::Current();
  s.IsTest = true;
  const std::string goodKey = s.EndTokenKeyTest;
  const std::string goodIv = s.EndTokenIV;
  const struct {
    std::string key;
    std::string iv;
  } cases[] = {
      {"", goodIv},
      {goodKey.substr(0, 31), goodIv},
      {std::string(32, 'A'), goodIv},  // upper case is not the key's form
      {goodKey, ""},
      {goodKey, goodIv + "x"},
  };
  // Each pass overwrites both settings, so a case never inherits the broken half of the one before
  // it.
  for (const auto& c : cases) {
    s.EndTokenKeyTest = c.key;
    s.EndTokenIV = c.iv;
    engine::LogCapture log;
    EXPECT_FALSE(AES::AESEncrypt("{}").has_value());
    EXPECT_TRUE(log.Contains("AES:")) << log.Text();
    // An empty text is a substring of everything, so the check that the key stays out of the log
    // only makes sense for a non-empty one.
    if (!c.key.empty()) {
      EXPECT_FALSE(log.Contains(c.key));
    }
    if (!c.iv.empty()) {
      EXPECT_FALSE(log.Contains(c.iv));
    }
  }
}

}  // namespace
