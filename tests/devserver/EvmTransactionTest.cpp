// Transactions the service signs, against the published EIP-155 example and against an
// independent implementation (ethers, through node) at the bounds of the encoding.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devserver/Crypto.h"
#include "devserver/EvmTransaction.h"
#include "tests/wallet/NodeTool.h"

namespace devserver {
namespace {

// Checks signing and ERC-20 call data byte for byte, so one changed prefix or padding digit fails.
// One test signs fixed inputs against a known result. Another builds a batch of transactions, has
// a node script sign the same inputs, and compares the two results by index. The last checks call
// data on its own, without signing. Malformed addresses must come back as an empty result.
TEST(EvmTransaction, SignsTheEip155Example) {
  LegacyTransaction tx;
  tx.nonce = 9;
  tx.gasPrice = 20'000'000'000;
  tx.gasLimit = 21000;
  tx.to = "0x3535353535353535353535353535353535353535";
  // The amount is 64 hex digits, but the encoding drops leading zeros: the expected bytes carry 88
  // (0x80 + 8) and then the eight bytes 0de0b6b3a7640000.
  tx.value = std::string(48, '0') + "0de0b6b3a7640000";  // 1 ether
  tx.chainId = 1;
  auto signed_ = SignLegacy(tx, std::string(32, '\x46'));
  ASSERT_TRUE(signed_);
  // A fixed string can only match if signing is deterministic, with no random nonce in the
  // signature. The 25 after the empty data's 80 is v: 1 * 2 + 35 = 37.
  EXPECT_EQ(signed_->raw,
            "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400"
            "008025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d899"
            "7f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
  EXPECT_EQ(signed_->hash.size(), 66u);
  tx.to = "0x1234";
  EXPECT_FALSE(SignLegacy(tx, std::string(32, '\x46')));
}

// Where the encoding changes form: a value of one byte below 0x80 is its own encoding, 0x80
// takes a length byte; a string of 55 bytes has a one-byte prefix, one of 56 the long form.
TEST(EvmTransaction, BytesEqualEthersAtTheEncodingBounds) {
  struct Case {
    const char* what;
    std::uint64_t nonce;
    std::size_t dataBytes;
  } cases[] = {
      {"nonce 0x7f: the last byte that is its own encoding", 0x7f, 0},
      {"nonce 0x80: the first byte with a length", 0x80, 0},
      {"55 bytes of call data: the last short string", 3, 55},
      {"56 bytes of call data: the first long string", 3, 56},
      {"a withdrawal's transfer (68 bytes)", 1, 68},
  };
  const std::string key = *FromHex(std::string(62, '0') + "2a");
  const std::string to = "0x" + std::string(38, '0') + "ab";
  nlohmann::json input = {{"cases", nlohmann::json::array()}};
  std::vector<LegacyTransaction> txs;
  for (const Case& c : cases) {
    LegacyTransaction tx;
    tx.nonce = c.nonce;
    tx.gasPrice = 1'000'000'000;
    tx.gasLimit = 90'000;
    tx.to = to;
    tx.value = std::string(63, '0') + "5";
    // Zero bytes leaves the data empty. At 55 the prefix is the single byte b7 (0x80 + 55); at 56
    // it becomes b8 38.
    for (std::size_t i = 0; i < c.dataBytes; ++i) tx.data.push_back(char(0xa0 + i % 16));
    // Chain 97 makes v 229 or 230, past 0x7f, so unlike the 37 above it needs a length byte.
    tx.chainId = 97;
    // Kept in the order of the cases, since the answers are matched by index.
    txs.push_back(tx);
    input["cases"].push_back({{"key", "0x" + ToHex(key)},
                              {"tx",
                               {{"nonce", std::to_string(tx.nonce)},
                                {"gasPrice", std::to_string(tx.gasPrice)},
                                {"gasLimit", std::to_string(tx.gasLimit)},
                                {"to", to},
                                {"value", "0x" + tx.value},
                                {"data", "0x" + ToHex(tx.data)},
                                {"chainId", std::to_string(tx.chainId)}}},
                              {"receiver", to},
                              {"amount", "0"},
                              {"tokenId", "1"},
                              {"message", c.what}});
  }
  const auto text =
      wallettest::RunNodeScript(wallettest::SourceDir() / "tests/wallet/oracle.mjs", input.dump());
  ASSERT_TRUE(text) << "node with ethers did not run (scripts/setup installs it)";
  const auto expected = nlohmann::json::parse(*text);
  // Must hold before the loop: indexing a const JSON array past its end is undefined.
  ASSERT_EQ(expected.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto signed_ = SignLegacy(txs[i], key);
    ASSERT_TRUE(signed_);
    EXPECT_EQ(signed_->raw, expected[i]["raw"]);
    EXPECT_EQ(signed_->hash, expected[i]["hash"]);
  }
}

TEST(EvmTransaction, Erc20TransferCallData) {
  const std::string to = "0x" + std::string(38, '0') + "ab";
  auto data = Erc20TransferData(to, std::string(63, '0') + "7");
  ASSERT_TRUE(data);
  // The 4-byte selector, then two 32-byte words, 68 bytes in all: the 20-byte address padded on
  // the left with zeros, and the amount.
  EXPECT_EQ(ToHex(*data), "a9059cbb" + std::string(62, '0') + "ab" + std::string(63, '0') + "7");
  EXPECT_FALSE(Erc20TransferData("0x12", std::string(64, '0')));
}

}  // namespace
}  // namespace devserver
