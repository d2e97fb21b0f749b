// The free NFT minted on a real local chain by the backend's minter key: the claim's token is
// owned by the player on the chain with the free NFT's level, a key that does not own the
// collection is refused without a mint, and the key never reaches the log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/protocol/Records.h"
#include "devserver/AccountEndpoints.h"
#include "devserver/ChainMinter.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"

namespace devserver {
namespace {

using nlohmann::json;

json Rpc(const std::string& url, const std::string& method, json params) {
  httplib::Client c(url);
  c.set_read_timeout(10, 0);
  auto r = c.Post(
      "/", json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump(),
      "application/json");
  if (!r) return json();
  return json::parse(r->body, nullptr, false);
}

std::string Word(const std::string& hex) {
  std::string h = hex.substr(0, 2) == "0x" ? hex.substr(2) : hex;
  return std::string(64 - h.size(), '0') + h;
}

class ChainMinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wallettest::ChainProcess::Available()) GTEST_SKIP() << "no local node (scripts/setup)";
    ASSERT_TRUE(dir_.ok());
    chain_ = std::make_unique<wallettest::ChainProcess>(dir_.path(), std::vector<std::string>{});
    ASSERT_TRUE(chain_->ok()) << chain_->log();
    rpc_ = chain_->contracts()["rpc"].get<std::string>();
    kln_ = chain_->contracts()["KLN"][0].get<std::string>();

    ServerSettings s;
    s.dbPath = (dir_.path() / "server.db").string();
    s.endTokenKeyTest = *RandomHex(16);
    s.endTokenKeyProduction = *RandomHex(16);
    s.endTokenIV = *RandomHex(8);
    service_ = std::make_unique<Service>(s);
    std::string error;
    ASSERT_TRUE(service_->Open(true, error)) << error;
    service_->WithDb([&](Db& db) {
      Stmt u(db, "UPDATE contract_addresses SET address = ? WHERE symbol = 'KLN'");
      u.BindAll(kln_).Run();
      return 0;
    });
    port_ = *service_->Start(0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(20, 0);
  }
  void TearDown() override {
    if (service_) ForgetAccountSettings(*service_);
    client_.reset();
    service_.reset();
    chain_.reset();
  }

  // A fresh minter key with coin for gas; `owner` makes it the collection's owner.
  std::string MinterKey(bool owner) {
    std::string key = *FromHex(*RandomHex(32));
    const std::string address = *AddressOfKey(key);
    const std::string deployer = chain_->contracts()["owner"].get<std::string>();
    EXPECT_FALSE(Rpc(rpc_, "anvil_setBalance", {address, "0xDE0B6B3A7640000"}).contains("error"));
    if (owner) {
      // transferOwnership(address), sent by the node's unlocked deployer.
      json tx = {{"from", deployer}, {"to", kln_}, {"data", "0xf2fde38b" + Word(address)}};
      auto sent = Rpc(rpc_, "eth_sendTransaction", {tx});
      EXPECT_TRUE(sent.contains("result")) << sent.dump();
    }
    return key;
  }
  // An empty key: the node's own account, the collection's deployer, mints.
  void UseMinter(const std::string& key) {
    ChainMinterSettings cs;
    cs.rpc = rpc_;
    cs.minterKey = key;
    cs.unlocked = key.empty();
    auto minter = MakeChainMinter(cs);
    ASSERT_TRUE(minter);
    AccountSettings a;
    a.minter = *minter;
    SetAccountSettings(*service_, a);
  }
  // A new account's bearer token and wallet.
  std::pair<std::string, std::string> Player() {
    const std::string key = *FromHex(*RandomHex(32));
    const std::string wallet = *AddressOfKey(key);
    const std::string uuid = "u-" + wallet.substr(2, 8);
    auto token = *MakeLoginToken(key, "bsc-testnet", uuid, Service::SystemNowMs());
    auto r = client_->Post("/bogsprint/v1/user:register",
                           PlarixApi::EncodeQuery({{"uuid", uuid}, {"token", token}}),
                           "application/x-www-form-urlencoded");
    EXPECT_TRUE(r);
    return {json::parse(r->body)["data"].value("token", ""), wallet};
  }
  json Claim(const std::string& bearer) {
    auto r =
        client_->Post("/bogsprint/v1/asset:receiveMurbo", {{"Authorization", "Bearer " + bearer}},
                      "", "application/x-www-form-urlencoded");
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  std::string Status(const std::string& bearer) {
    auto r = client_->Get("/bogsprint/v1/asset:queryAirDropStatus",
                          {{"Authorization", "Bearer " + bearer}});
    return r ? json::parse(r->body)["data"]["status"].dump() : "";
  }
  std::string Call(const std::string& data) {
    return Rpc(rpc_, "eth_call", {{{"to", kln_}, {"data", data}}, "latest"}).value("result", "");
  }

  // A new player's claim succeeds and the chain's ownerOf of the minted token is its wallet.
  void ExpectClaimMintsToThePlayer();

  testsupport::TempDir dir_;
  std::unique_ptr<wallettest::ChainProcess> chain_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Client> client_;
  std::string rpc_, kln_;
  int port_ = 0;
};

TEST_F(ChainMinterTest, ClaimMintsTheFreeNftToThePlayerOnTheChain) {
  engine::LogCapture log;
  const std::string key = MinterKey(true);
  UseMinter(key);
  ExpectClaimMintsToThePlayer();
  EXPECT_FALSE(log.Contains(ToHex(key))) << "the minter key is never logged";
}

// On a local dev node the deployer's own account mints, with no key in the settings.
TEST_F(ChainMinterTest, OnADevNodeTheNodesOwnAccountMints) {
  UseMinter("");
  ExpectClaimMintsToThePlayer();
}

void ChainMinterTest::ExpectClaimMintsToThePlayer() {
  auto [bearer, wallet] = Player();
  auto claim = Claim(bearer);
  ASSERT_TRUE(claim.value("success", false)) << claim.dump();
  EXPECT_EQ(Status(bearer), "2");
  const std::string tokenId = service_->WithDb([](Db& db) {
    Stmt s(db, "SELECT token_id FROM airdrops");
    s.Step();
    return s.Text(0);
  });
  ASSERT_FALSE(tokenId.empty());
  // ownerOf(tokenId) on the chain is the player's wallet.
  std::ostringstream id;
  id << std::hex << std::stoull(tokenId);
  const std::string owner = Call("0x6352211e" + Word(id.str()));
  ASSERT_GE(owner.size(), 40u);
  EXPECT_EQ(owner.substr(owner.size() - 40), wallet.substr(2));
}

TEST_F(ChainMinterTest, AKeyThatDoesNotOwnTheCollectionIsRefusedAndTheOfferStays) {
  engine::LogCapture log;
  const std::string key = MinterKey(false);
  UseMinter(key);
  auto [bearer, wallet] = Player();
  auto claim = Claim(bearer);
  EXPECT_FALSE(claim.value("success", true));
  EXPECT_EQ(claim.value("code", ""), "PC502");
  EXPECT_EQ(Status(bearer), "1");
  EXPECT_TRUE(log.Contains("airdrop mint failed")) << log.Text();
  EXPECT_FALSE(log.Contains(ToHex(key)));
}

// The settings file's minter values: read when good, refused by name (never by value) when not.
TEST(ChainMinterSettings, SettingsFileValues) {
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string key = *RandomHex(32);
  const struct {
    std::string devserver;  // the object "devserver" of the file
    bool ok;
    bool minter;
  } cases[] = {
      {R"({})", true, false},
      {R"({"airdropLevel": "rare", "airdropImage": "http://127.0.0.1:1/a.png"})", true, false},
      {R"({"minterKey": ")" + key + R"(", "chainRpc": "http://127.0.0.1:1"})", true, true},
      {R"({"minterUnlocked": true, "chainRpc": "http://127.0.0.1:1"})", true, true},
      {R"({"minterUnlocked": "yes"})", true, false},  // only a JSON true turns it on
      {R"({"minterKey": ")" + key.substr(2) + R"("})", false, false},         // too short
      {R"({"minterKey": ")" + std::string(64, '0') + R"("})", false, false},  // not a key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devserver);
    const auto path = dir.path() / "settings.json";
    std::ofstream(path) << R"({"EndTokenIV": "x", "devserver": )" << c.devserver << "}";
    AccountSettings out;
    std::string error;
    EXPECT_EQ(LoadAccountSettings(path.string(), out, error), c.ok) << error;
    EXPECT_EQ(bool(out.minter), c.minter);
    EXPECT_EQ(error.find(key.substr(2, 16)), std::string::npos) << "no key in the error";
  }
  AccountSettings out;
  std::string error;
  std::ofstream(dir.path() / "s.json") << R"({"devserver": {"airdropLevel": "rare"}})";
  ASSERT_TRUE(LoadAccountSettings((dir.path() / "s.json").string(), out, error));
  EXPECT_EQ(out.airdropLevel, "rare");
  EXPECT_FALSE(LoadAccountSettings((dir.path() / "missing.json").string(), out, error));
}

}  // namespace
}  // namespace devserver
