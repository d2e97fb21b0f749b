/*
 * Checks the cryptographic functions from the bottom up: digests and wallet addresses against
 * known values, AES-CBC and Base64 by round trip, then signatures and the login tokens built on
 * them. Small fixed private keys and a fixed clock keep the token tests repeatable. A login token
 * reads "v1:time:wallet:signature"; the chain and the uuid are not in it, but the signature covers
 * them, so the verifier must be given the same two. Refusals are told apart by their error text.
 */
#include <gtest/gtest.h>

#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"

namespace devserver {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
// 86,400,000 milliseconds, passed to VerifyLoginToken as the greatest age of a token.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;

// A private key as 32 big-endian bytes with just the last one set, so Key(7) is the number 7.
// Key(0) would be the invalid zero key.
std::string Key(unsigned char last) {
  std::string k(32, '\0');
  k[31] = char(last);
  return k;
}

TEST(DevserverCrypto, KnownAnswers) {
  // Keccak-256 pads its input differently from the standardised SHA3-256, so a library's SHA3-256
  // would fail here. The view points into a temporary digest that lives until the end of this
  // statement.
  EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<const char*>(Keccak256("").data()), 32)),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The address of private key 1 is a fixed point of every EVM toolchain.
  EXPECT_EQ(AddressOfKey(Key(1)), "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf");
  EXPECT_FALSE(AddressOfKey(std::string(32, '\0')));  // zero is not a key
}

TEST(DevserverCrypto, AesRoundTripAndRefusals) {
  const std::string key(32, 'k');
  const std::string iv(16, 'v');
  // The lengths cover the padding cases: 0 bytes encrypt to 16, 2 to 16, a full block of 16 to 32,
  // and 1000 to 1008.
  for (std::string plain :
       {std::string(), std::string("{}"), std::string(16, 'x'), std::string(1000, 'y')}) {
    auto cipher = AesCbcEncrypt(plain, key, iv);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size() % 16, 0u);
    EXPECT_GT(cipher->size(), plain.size());  // PKCS#7 always pads
    EXPECT_EQ(AesCbcDecrypt(*cipher, key, iv), plain);
    EXPECT_EQ(Base64Decode(Base64Encode(*cipher)), *cipher);
  }
  auto cipher = *AesCbcEncrypt("{\"a\":1}", key, iv);
  // A wrong key can by chance leave valid-looking padding, so decryption need not fail. The test
  // therefore asks just that the original text does not come back.
  EXPECT_NE(AesCbcDecrypt(cipher, std::string(32, 'K'), iv),
            std::optional<std::string>("{\"a\":1}"));
  EXPECT_FALSE(AesCbcDecrypt(cipher.substr(1), key, iv));  // not whole blocks
  EXPECT_FALSE(AesCbcDecrypt(cipher, key.substr(1), iv));  // short key
  // Refused for being empty, for a length that is not a multiple of four, and for characters
  // outside the Base64 alphabet.
  for (const char* bad : {"", "abc", "ab$=", "Zm9v!A=="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
  EXPECT_EQ(Base64Decode("Zm9vYg=="), "foob");
}

TEST(DevserverLoginToken, RecoversTheSigningWallet) {
  const std::string key = Key(7);
  const auto address = AddressOfKey(key);
  auto token = MakeLoginToken(key, "bsc-testnet", "user-1", kNow);
  ASSERT_TRUE(token);
  auto ok = VerifyLoginToken(*token, "bsc-testnet", "user-1", kNow + 1000, kDay);
  EXPECT_EQ(ok.address, address);

  // Signed for another uuid or chain, or naming another wallet: refused.
  for (auto [chain, uuid] : {std::pair{"bsc-testnet", "user-2"}, std::pair{"bsc", "user-1"}}) {
    auto r = VerifyLoginToken(*token, chain, uuid, kNow, kDay);
    EXPECT_FALSE(r.address) << chain << " " << uuid;
    EXPECT_EQ(r.error, "wallet login signature invalid");
  }
  // The 40 hex digits of the wallet are swapped for those of key 8 while the signature stays that
  // of key 7, so the recovered address no longer matches the named one.
  std::string other = *token;
  const auto at = other.find(address->substr(2));
  other.replace(at, 40, AddressOfKey(Key(8))->substr(2));
  EXPECT_FALSE(VerifyLoginToken(other, "bsc-testnet", "user-1", kNow, kDay).address);
}

// n - s over 32 big-endian bytes, n being the order of secp256k1.
std::string NegateS(std::string_view s) {
  static const unsigned char n[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
                                      0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b,
                                      0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
  std::string out(32, '\0');
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    // Subtraction runs from the last byte, the least significant, and carries a borrow upwards. If
    // s ends in 0x42, 0x41 - 0x42 is -1, so 255 is stored and 1 is borrowed from the next byte.
    // The cast keeps bytes above 127 from being read as negative.
    int d = int(n[i]) - int(static_cast<unsigned char>(s[std::size_t(i)])) - borrow;
    borrow = d < 0;
    out[std::size_t(i)] = char(d < 0 ? d + 256 : d);
  }
  return out;
}

TEST(DevserverCrypto, RefusesTheHighSTwinOfASignature) {
  const std::string key = Key(9);
  Hash32 digest = Keccak256("login");
  // Hashing the digest again gives a new message per round, so several different signatures are
  // tried, not one lucky value of v.
  for (int round = 0; round < 8;
       ++round, digest = Keccak256(std::string(digest.begin(), digest.end()))) {
    // The signature is 65 bytes: r in 0 to 31, s in 32 to 63, and v, 27 or 28, at 64.
    const std::string sig = *SignDigest(digest, key);
    ASSERT_EQ(RecoverAddress(digest, sig), AddressOfKey(key));
    // The twin (r, n - s, the other v) is the same signature in its high-s form.
    std::string twin =
        sig.substr(0, 32) + NegateS(sig.substr(32, 32)) + char(sig[64] == 27 ? 28 : 27);
    EXPECT_EQ(RecoverAddress(digest, twin), std::nullopt) << "round " << round;
  }
}

TEST(DevserverLoginToken, RefusesMalformedAndStaleTokens) {
  const std::string good = *MakeLoginToken(Key(7), "bsc", "u", kNow);
  // The search starts at index 3, past "v1:", so it finds the colon after the time. Rows below put
  // their own version or time in front of this tail.
  const std::string sig = good.substr(good.find(':', 3));  // ":wallet:signature"
  struct Case {
    std::string token;
    std::string uuid;
    std::int64_t now;
    std::string error;
  } cases[] = {
      {good, "u", kNow + kDay + 1, "wallet login expired"},
      {good, "u", kNow - 6 * 60 * 1000, "wallet login issued in the future"},
      {"v1:" + std::to_string(kNow) + sig.substr(0, 60), "u", kNow, "malformed wallet login"},
      {"v2:" + std::to_string(kNow) + sig, "u", kNow, "malformed wallet login"},
      {"v1:12x" + sig, "u", kNow, "malformed wallet login"},
      {"v1:" + std::to_string(kNow) + ":0x12" + sig.substr(43), "u", kNow,
       "malformed wallet login"},
      {"v1:" + std::to_string(kNow) + sig, "a b", kNow, "malformed uuid"},
      {"v1:" + std::to_string(kNow) + sig, "", kNow, "malformed uuid"},
  };
  for (const auto& c : cases) {
    auto r = VerifyLoginToken(c.token, "bsc", c.uuid, c.now, kDay);
    EXPECT_FALSE(r.address) << c.error;
    EXPECT_EQ(r.error, c.error);
    // Errors must not repeat the signature. It starts at index 44 of the tail, after a colon, 42
    // wallet characters and another colon.
    EXPECT_EQ(r.error.find(sig.substr(44)), std::string::npos);
  }
}

}  // namespace
}  // namespace devserver
