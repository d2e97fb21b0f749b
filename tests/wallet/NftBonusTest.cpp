// The score bonus of an NFT character, and the wallet records read from the SDK's JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/Plarix.h"
#include "wallet/NftData.h"
#include "wallet/WalletResult.h"

namespace {

using PlarixApi::MurboConfigListResultData;
using PlarixApi::Plarix;

NftAttribute Trait(const std::string& type, const std::string& value) {
  NftAttribute a;
  a.trait_type = type;
  a.value = value;
  return a;
}

NftData WithAttributes(std::vector<NftAttribute> attributes) {
  NftData nft;
  nft.data.attributes = std::move(attributes);
  return nft;
}

NftData WithLevel(const std::string& level) {
  return WithAttributes({Trait("speed", "9"), Trait("level", level)});
}

class NftBonus : public ::testing::Test {
 protected:
  void SetUp() override { Plarix::MurboConfigListResultDatas.clear(); }
  void TearDown() override { Plarix::MurboConfigListResultDatas.clear(); }
};

TEST_F(NftBonus, BuiltInTableWhileNoConfigurationIsLoaded) {
  const struct {
    const char* level;
    float bonus;
  } cases[] = {
      {"free", 0.0f}, {"dash", 0.5f}, {"lucky", 1.0f}, {"uncommon", 1.8f},  {"rare", 3.0f},
      {"Rare", 3.0f}, {"EPIC", 6.0f}, {"epic", 6.0f},  {"legendary", 0.0f}, {"", 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithLevel(c.level).GetAddtion(), c.bonus) << c.level;
  }
}

TEST_F(NftBonus, OnlyATraitNamedExactlyLevelCounts) {
  EXPECT_EQ(WithAttributes({}).GetAddtion(), 0.0f);
  EXPECT_EQ(NftData{}.GetAddtion(), 0.0f);  // no metadata at all
  EXPECT_EQ(WithAttributes({Trait("Level", "epic")}).GetAddtion(), 0.0f);
  EXPECT_EQ(WithAttributes({Trait("LEVEL", "epic"), Trait("level", "dash")}).GetAddtion(), 0.5f);
  // The first "level" trait decides.
  EXPECT_EQ(WithAttributes({Trait("level", "rare"), Trait("level", "epic")}).GetAddtion(), 3.0f);
}

TEST_F(NftBonus, LoadedConfigurationAloneDecides) {
  Plarix::MurboConfigListResultDatas = {
      {1, "20%", "Free"}, {4, "12.5%", "rare"}, {5, "600%", "EPIC"}, {6, "lots", "dash"}};
  EXPECT_EQ(WithLevel("rare").GetAddtion(), 0.125f);
  EXPECT_EQ(WithLevel("RARE").GetAddtion(), 0.125f);
  EXPECT_EQ(WithLevel("free").GetAddtion(), 0.2f);  // the table's 0 no longer applies
  EXPECT_EQ(WithLevel("epic").GetAddtion(), 6.0f);
  EXPECT_EQ(WithLevel("uncommon").GetAddtion(), 0.0f);  // not in the configuration
  EXPECT_EQ(WithLevel("dash").GetAddtion(), 0.0f);      // commission is not a number
  // The bonus follows the list at the moment of the call.
  Plarix::MurboConfigListResultDatas.clear();
  EXPECT_EQ(WithLevel("rare").GetAddtion(), 3.0f);
}

TEST_F(NftBonus, CommissionThatIsNotAFiniteNumberGivesNothing) {
  for (const char* commission : {"nan%", "NaN", "inf%", "-inf", "infinity%", "1e400%"}) {
    Plarix::MurboConfigListResultDatas = {{4, commission, "rare"}};
    const float bonus = WithLevel("rare").GetAddtion();
    EXPECT_EQ(bonus, 0.0f) << commission;
  }
  Plarix::MurboConfigListResultDatas = {{4, "5e1%", "rare"}};  // still a decimal number
  EXPECT_EQ(WithLevel("rare").GetAddtion(), 0.5f);
}

// A bonus from the configuration stays within what a score can carry: never below nothing, never
// above +10,000 % (the built-in table tops out at +600 %).
TEST_F(NftBonus, CommissionOutsideTheSaneRangeIsClamped) {
  const struct {
    const char* commission;
    float bonus;
  } cases[] = {
      {"1e39%", 100.0f}, {"1e41%", 100.0f}, {"10001%", 100.0f}, {"10000%", 100.0f},
      {"5000%", 50.0f},  {"0%", 0.0f},      {"-50%", 0.0f},     {"-1e39%", 0.0f},
  };
  for (const auto& c : cases) {
    Plarix::MurboConfigListResultDatas = {{4, c.commission, "rare"}};
    EXPECT_EQ(WithLevel("rare").GetAddtion(), c.bonus) << c.commission;
  }
}

TEST_F(NftBonus, FirstMatchingEntryAndPercentSignsAnywhere) {
  Plarix::MurboConfigListResultDatas = {{1, "%5%0%", "lucky"}, {2, "90%", "lucky"}};
  EXPECT_EQ(WithLevel("lucky").GetAddtion(), 0.5f);
}

TEST_F(NftBonus, SinglePrecisionShowsWholePercentages) {
  const float uncommon = WithLevel("uncommon").GetAddtion();
  EXPECT_EQ(uncommon, 1.8f);
  EXPECT_EQ(uncommon * 100.0f, 180.0f);
  Plarix::MurboConfigListResultDatas = {{3, "180%", "uncommon"}};
  const float configured = WithLevel("uncommon").GetAddtion();
  EXPECT_EQ(configured, 1.8f);
  EXPECT_EQ(configured * 100.0f, 180.0f);
}

TEST(WalletRecords, ReadFromTheSdksJson) {
  const auto holdings = PlarixApi::ParseRecord<NftData>(R"({
    "address": "0xAbC", "isSemiFungible": false, "tokenId": "77", "name": "Runner #77",
    "unknown": [1, 2, 3],
    "data": {"name": "Runner", "attributes": [
      {"trait_type": "level", "value": "Epic", "trait_count": 12, "display_type": null}]}})");
  ASSERT_NE(holdings, nullptr);
  EXPECT_EQ(holdings->tokenId, "77");
  ASSERT_EQ(holdings->data.attributes.size(), 1u);
  EXPECT_EQ(holdings->data.attributes[0].trait_count, 12);
  EXPECT_EQ(holdings->GetAddtion(), 6.0f);

  const auto token = PlarixApi::ParseRecord<TokenData>(
      R"({"decimals":18,"amount":"1500000000000000000000000","address":"0xV"})");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->amount, "1500000000000000000000000");  // beyond 64 bits, kept as text
}

// NFT metadata commonly carries numbers where the records hold text; one odd member must not
// cost the player the whole NFT (and its bonus).
TEST(WalletRecords, NumbersReadAsTextAndOddMembersSkipped) {
  PlarixApi::ReadReport report;
  const auto nft = PlarixApi::ReadRecord<NftData>(R"({
    "address": "0xAbC", "isSemiFungible": "no", "tokenId": 77, "tokenBalance": 1,
    "name": "Runner #77", "data": {"name": ["not", "text"], "attributes": [
      {"trait_type": "speed", "value": 5.5, "max_value": 10},
      {"trait_type": "level", "value": "Rare", "trait_count": "many"},
      "not a trait"]}})",
                                                  &report);
  ASSERT_NE(nft, nullptr);
  EXPECT_EQ(nft->address, "0xAbC");
  EXPECT_EQ(nft->tokenId, "77");
  EXPECT_EQ(nft->tokenBalance, "1");
  EXPECT_EQ(nft->name, "Runner #77");
  EXPECT_FALSE(nft->isSemiFungible);
  EXPECT_EQ(nft->data.name, "");
  ASSERT_EQ(nft->data.attributes.size(), 2u);
  EXPECT_EQ(nft->data.attributes[0].value, "5.5");
  EXPECT_EQ(nft->data.attributes[0].max_value, "10");
  EXPECT_EQ(nft->data.attributes[1].trait_count, 0);
  EXPECT_EQ(nft->GetAddtion(), 3.0f);
  // Each member that was left out is named, in the order of the record's fields.
  EXPECT_EQ(report.skipped,
            (std::vector<std::string>{"isSemiFungible", "data.name",
                                      "data.attributes[1].trait_count", "data.attributes[2]"}));
  EXPECT_EQ(report.skippedCount, 4u);
  // The strict reader, which the service uses on what clients send, still refuses the record.
  EXPECT_EQ(PlarixApi::ParseRecord<NftData>(R"({"tokenId": 77})"), nullptr);
}

TEST(WalletRecords, EvmEntryByEitherName) {
  const auto login = PlarixApi::ParseRecord<WalletResult>(R"({
    "uuid": "u", "token": "t", "wallets": [
      {"chain": "solana", "public_address": "So1"},
      {"chain_name": "evm_chain", "public_address": "0x1"},
      {"chain": "evm_chain", "public_address": "0x2"}]})");
  ASSERT_NE(login, nullptr);
  ASSERT_NE(login->chain(), nullptr);
  EXPECT_EQ(login->chain()->public_address, "0x1");

  WalletResult byChain;
  byChain.wallets = {{"evm_chain", "", "0x3", "", ""}};
  ASSERT_NE(byChain.chain(), nullptr);
  EXPECT_EQ(byChain.chain()->public_address, "0x3");

  WalletResult none;
  EXPECT_EQ(none.chain(), nullptr);
  none.wallets = {{"solana", "sol", "So1", "", ""}};
  EXPECT_EQ(none.chain(), nullptr);
}

}  // namespace
