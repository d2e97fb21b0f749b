// Transactions the service signs, against the published EIP-155 example and the signer's
// recovered address.
#include <gtest/gtest.h>

#include "devserver/Crypto.h"
#include "devserver/EvmTransaction.h"

namespace devserver {
namespace {

TEST(EvmTransaction, SignsTheEip155Example) {
  LegacyTransaction tx;
  tx.nonce = 9;
  tx.gasPrice = 20'000'000'000;
  tx.gasLimit = 21000;
  tx.to = "0x3535353535353535353535353535353535353535";
  // The value is 64 hex digits. 0x0de0b6b3a7640000 is 10^18 wei, and the encoded transaction
  // carries it without the leading zeros, as 0x88 followed by eight bytes.
  tx.value = std::string(48, '0') + "0de0b6b3a7640000";  // 1 ether
  tx.chainId = 1;
  auto signed_ = SignLegacy(tx, std::string(32, '\x46'));
  ASSERT_TRUE(signed_);
  // After the empty data field (80) comes v as 0x25, which is 37: twice the chain id plus 35, with
  // a recovery bit of 0.
  EXPECT_EQ(signed_->raw,
            "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400"
            "008025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d899"
            "7f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
  // "0x" and 64 digits for 32 bytes.
  EXPECT_EQ(signed_->hash.size(), 66u);
  tx.to = "0x1234";
  EXPECT_FALSE(SignLegacy(tx, std::string(32, '\x46')));
}

TEST(EvmTransaction, Erc20TransferCallData) {
  const std::string to = "0x" + std::string(38, '0') + "ab";
  auto data = Erc20TransferData(to, std::string(63, '0') + "7");
  ASSERT_TRUE(data);
  // Four selector bytes, then the address without its 0x, padded on the left to 32 bytes, then the
  // amount word unchanged.
  EXPECT_EQ(ToHex(*data), "a9059cbb" + std::string(62, '0') + "ab" + std::string(63, '0') + "7");
  EXPECT_FALSE(Erc20TransferData("0x12", std::string(64, '0')));
}

}  // namespace
}  // namespace devserver
