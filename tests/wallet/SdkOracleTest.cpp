// Our chain bytes against an independent implementation (ethers, run through node): addresses,
// signed legacy EIP-155 transactions, the call data of both transfers and personal-message
// signatures, for keys drawn from a seeded generator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "tests/wallet/NodeTool.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/Transaction.h"

namespace {

using namespace wallet::sdk;

// Draws 32 bytes, the low byte of one generator output each, and draws again until AddressOfKey
// accepts them as a key. The returned key therefore has an address, which the test relies on when
// it dereferences that result.
std::string SeededKey(std::mt19937_64& rng) {
  for (;;) {
    std::string key(32, '\0');
    for (auto& c : key) c = char(rng() & 0xff);
    if (AddressOfKey(key)) return key;
  }
}

// Amounts are decimal text because they can exceed 64 bits: the largest value below is 2^128 - 1.
// The label in what is also appended to the signed message, so each case signs a different text.
struct TxCase {
  const char* what;
  std::uint64_t nonce;
  const char* gasPrice;  // decimal wei
  const char* gasLimit;
  const char* value;
  std::uint64_t chainId;
  // Call data: 68 is an ERC-20 transfer, any other size seeded bytes. Past 55 bytes a string
  // takes RLP's long length prefix.
  std::size_t dataBytes;
};

TEST(SdkOracle, BytesEqualEthers) {
  const TxCase cases[] = {
      {"test chain, first nonce, 5 gwei", 0, "5000000000", "60000", "0", 97, 0},
      {"production chain, nonce 1, transfer data", 1, "3000000000", "21000", "0", 56, 68},
      {"nonce above one byte, value set", 300, "1", "100000", "1000000000000000000", 97, 68},
      {"chain id over three bytes (v of several bytes)", 7, "2500000000", "90000", "5", 11155111,
       0},
      {"zero gas price, huge value", 0, "0", "21000", "340282366920938463463374607431768211455", 97,
       0},
      // The edges of RLP: a byte below 0x80 is its own encoding, 0x80 itself is not; a string of
      // 55 bytes has the short prefix, one of 56 the long one.
      {"nonce 0x7f, the last byte that is its own encoding", 0x7f, "1", "21000", "0", 97, 0},
      {"nonce 0x80, the first byte that needs a prefix", 0x80, "1", "21000", "0", 97, 0},
      {"55 bytes of call data, the longest short string", 2, "1", "60000", "0", 97, 55},
      {"56 bytes of call data, the shortest long string", 3, "1", "60000", "0", 97, 56},
  };
  // The fixed seed and the standard's exact definition of this generator repeat the same bytes on
  // each run. Each case draws its key, then its receiver, then any seeded call data, so inserting
  // a case changes the bytes of those after it.
  std::mt19937_64 rng(20261224);
  nlohmann::json input = {{"cases", nlohmann::json::array()}};
  std::vector<std::string> keys;
  std::vector<LegacyTransaction> txs;
  std::vector<std::string> receivers;
  const std::string message =
      "endless login\nchain: bsc-testnet\nwallet: 0xab\nuuid: u-1\nissued: 9";
  for (const auto& c : cases) {
    keys.push_back(SeededKey(rng));
    std::string receiverBytes(20, '\0');
    for (auto& b : receiverBytes) b = char(rng() & 0xff);
    receivers.push_back("0x" + ToHex(receiverBytes));
    LegacyTransaction tx;
    tx.nonce = c.nonce;
    tx.gasPrice = *ParseDecimal(c.gasPrice);
    tx.gasLimit = *ParseDecimal(c.gasLimit);
    tx.to = receiverBytes;
    tx.value = *ParseDecimal(c.value);
    tx.chainId = c.chainId;
    // 68 bytes are a 4-byte selector and two 32-byte words, receiver and amount. The other sizes
    // draw one output per byte, and size 0 leaves the data empty.
    if (c.dataBytes == 68) {
      tx.data = *FromHex(*wallet::sdk::abi::Transfer(receivers.back(), BigInt(123456789)));
    } else {
      tx.data.resize(c.dataBytes);
      for (auto& b : tx.data) b = char(rng() & 0xff);
    }
    txs.push_back(tx);
    // Quantities travel as decimal strings, since a JavaScript number is exact only up to 2^53.
    // The amount, token id (nonce + 1) and message must be built the same way in the comparison
    // loop.
    input["cases"].push_back({{"key", "0x" + ToHex(keys.back())},
                              {"tx",
                               {{"nonce", std::to_string(c.nonce)},
                                {"gasPrice", c.gasPrice},
                                {"gasLimit", c.gasLimit},
                                {"to", receivers.back()},
                                {"value", c.value},
                                {"data", "0x" + ToHex(tx.data)},
                                {"chainId", std::to_string(c.chainId)}}},
                              {"receiver", receivers.back()},
                              {"amount", c.value},
                              {"tokenId", std::to_string(c.nonce + 1)},
                              {"message", message + c.what}});
  }
  // One node process answers the whole batch, and its results are matched to the cases by index.
  const auto text =
      wallettest::RunNodeScript(wallettest::SourceDir() / "tests/wallet/oracle.mjs", input.dump());
  ASSERT_TRUE(text) << "node with ethers did not run (scripts/setup installs it)";
  const auto expected = nlohmann::json::parse(*text);
  ASSERT_EQ(expected.size(), std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto& e = expected[i];
    const std::string address = *AddressOfKey(keys[i]);
    EXPECT_EQ(address, e["address"]);
    EXPECT_EQ(ChecksumAddress(address), e["checksum"]);
    // Equal raw bytes require both sides to derive the same ECDSA nonce from key and digest, as a
    // random one would change the signature on each run. EIP-155 makes v chainId * 2 + 35 or 36:
    // 229 or 230 for chain 97, four bytes for 11155111.
    const auto raw = SignLegacy(txs[i], keys[i]);
    ASSERT_TRUE(raw);
    EXPECT_EQ("0x" + ToHex(*raw), e["raw"]);
    EXPECT_EQ(TransactionHash(*raw), e["hash"]);
    // The amount here is the case's value, not the fixed 123456789 inside the transaction's call
    // data.
    EXPECT_EQ(wallet::sdk::abi::Transfer(receivers[i], *ParseDecimal(cases[i].value)),
              e["transfer"]);
    EXPECT_EQ(wallet::sdk::abi::SafeTransferFrom(address, receivers[i], BigInt(cases[i].nonce + 1)),
              e["safeTransferFrom"]);
    const std::string m = message + cases[i].what;
    EXPECT_EQ(SignPersonalMessage(m, keys[i]), e["personal"]);
    // This check runs the other way: our decoder must recover the message from the oracle's
    // encoded string.
    EXPECT_EQ(wallet::sdk::abi::DecodeString(e["string"].get<std::string>()), m);
  }
}

}  // namespace
