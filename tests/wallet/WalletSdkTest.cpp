// WalletSDK against a double of the wallet SDK: the stored login, logout, the holdings query and
// the two transaction builders, with the texts they hand on checked exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/WalletSDK.h"

namespace {

using PlarixApi::Plarix;

// Answers each operation with a programmable result one frame later (a real suspension), and
// records what it was asked.
class FakeCore : public WalletCore {
 public:
  // The chain is named under chain_name here but under chain in the stored login used below. The
  // tests need chain() to find the account under either name.
  WalletCallResult login = WalletCallResult::Ok(
      R"({"uuid":"u-1","token":"v1:1:0xab:SECRET-TOKEN","wallets":[{"chain_name":"evm_chain","public_address":"0xab"}]})");
  WalletCallResult logout = WalletCallResult::Ok("");
  WalletCallResult holdings = WalletCallResult::Ok("");
  WalletCallResult callData = WalletCallResult::Ok(R"({"result":"0xa9059cbb00"})");
  WalletCallResult gas = WalletCallResult::Ok(R"({"result":"0xea60"})");
  // Five gwei, which the transaction test expects as a gas price of 0x12a05f200 wei.
  WalletCallResult fees = Fees(5);
  // Differs from the 0xab of the login, so a test can see which address was used: transactions are
  // sent from this one, holdings are asked for the login's.
  std::string address = "0xsender";

  int logins = 0;
  std::vector<std::string> calls;  // operation and arguments, one line each
  std::vector<std::string> holdingsTokens;

  // Only the high maxFeePerGas varies. The other fees are fixed at 1.5 and 1, so a builder that
  // read the wrong member would miss the expected gas price.
  static WalletCallResult Fees(double high) {
    nlohmann::json j = {{"result",
                         {{"high", {{"maxFeePerGas", high}, {"maxPriorityFeePerGas", 1.5}}},
                          {"low", {{"maxFeePerGas", 1}, {"maxPriorityFeePerGas", 1}}}}}};
    return WalletCallResult::Ok(j.dump());
  }

  void InitCore(const WalletChain& chain, WalletEnvironment) override {
    calls.push_back("init " + std::to_string(chain.chainId));
  }
  void InitConnection(const WalletChain&, const WalletDAppMetadata&,
                      const std::optional<std::string>&, WalletEnvironment) override {}
  void SetScreenSettings(const WalletScreenSettings&) override {}
  // Like the other overrides that return a routine, this is a plain function and not a coroutine.
  // The call is recorded at once and the programmed result is copied then, so a test that changes
  // it later does not affect an operation already under way.
  engine::Routine SocialLogin(WalletLoginType, std::optional<std::string>, Done done) override {
    ++logins;
    return Later(login, std::move(done));
  }
  engine::Routine Logout(Done done) override { return Later(logout, std::move(done)); }
  std::string CurrentAddress() override { return address; }
  engine::Routine TokensAndNFTs(std::string owner, std::vector<std::string> tokens,
                                Done done) override {
    calls.push_back("holdings " + owner);
    holdingsTokens = tokens;
    return Later(holdings, std::move(done));
  }
  // The amount is recorded as decimal text, so values beyond 64 bits can be compared exactly.
  engine::Routine Erc20TransferData(std::string contract, std::string receiver, BigNumber amount,
                                    Done done) override {
    calls.push_back("erc20 " + contract + " " + receiver + " " + amount.str());
    return Later(callData, std::move(done));
  }
  engine::Routine Erc721TransferData(std::string contract, std::string from, std::string to,
                                     std::string tokenId, Done done) override {
    calls.push_back("erc721 " + contract + " " + from + " " + to + " " + tokenId);
    return Later(callData, std::move(done));
  }
  engine::Routine EstimateGas(std::string from, std::string to, std::string value, std::string data,
                              Done done) override {
    calls.push_back("estimate " + from + " " + to + " " + value + " " + data);
    return Later(gas, std::move(done));
  }
  engine::Routine SuggestedGasFees(Done done) override { return Later(fees, std::move(done)); }
  engine::Routine SignAndSend(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine TransactionsOf(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine ServiceTransactions(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  void OpenWalletHome(int) override {}
  void OpenTokenSend(std::string, std::string, std::string) override {}
  void OpenTokenRecords(std::string) override {}

 private:
  // Result and callback are taken by value, so the coroutine frame owns them while it waits. The
  // callback runs once, after the suspension, which means that no operation finishes inside the
  // call that started it.
  static engine::Routine Later(WalletCallResult r, Done done) {
    co_await engine::NextFrame{};
    done(std::move(r));
  }
};

// Fixture with a new FakeCore for each test. The test keeps its own pointer to the core, so it can
// reprogram answers after handing it to WalletSDK.
class WalletSdkTest : public wallettest::WalletWorld {
 protected:
  void SetUp() override {
    WalletWorld::SetUp();
    core_ = std::make_shared<FakeCore>();
    WalletSDK::SetCore(core_);
  }
  void TearDown() override {
    // The core is set on the class, so without this the next test would start with this test's
    // double still installed.
    WalletSDK::SetCore(nullptr);
    WalletWorld::TearDown();
  }
  WalletSDK& sdk() { return *WalletSDK::Instance(); }

  // Logs in and returns what the callback got; fails the test when it never came.
  std::shared_ptr<WalletResult> LoginNow(WalletLoginType kind = WalletLoginType::Email) {
    bool called = false;
    std::shared_ptr<WalletResult> got;
    sdk().Login(kind, "a@b.c", [&](std::shared_ptr<WalletResult> r) {
      called = true;
      got = std::move(r);
    });
    // A null result alone cannot tell a failed login from a callback that never ran, so the flag
    // is checked separately.
    EXPECT_TRUE(StepUntil([&] { return called; }, 20)) << "the login callback never came";
    return got;
  }
  template <class T>
  bool Await(const std::shared_ptr<WalletTask<T>>& task) {
    // Gives false when the limit runs out. Callers assert on it before they read value or error,
    // which mean something only in a finished task.
    return StepUntil([&] { return task->Done(); }, 20);
  }
  // The JSON text inside a transaction text ("0x" + upper-case hex of its bytes).
  static std::string Unwrap(const std::string& text) {
    // Two digits make one byte, starting after the prefix: 0x7B22 gives 7B and 22, the characters
    // {" that open a JSON object.
    EXPECT_TRUE(text.starts_with("0x"));
    std::string out;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      // The casts are needed because the character tests are undefined for negative char values.
      // Decimal digits pass both conditions, since they are not lower case.
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) &&
                  !std::islower(static_cast<unsigned char>(text[i])))
          << "upper-case hex expected";
      out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
  }

  std::shared_ptr<FakeCore> core_;
};

TEST_F(WalletSdkTest, StoredLoginIsUsedWithoutTheSdkAndWrittenBack) {
  const std::string stored =
      R"({"uuid":"u-9","token":"STORED-TOKEN","wallets":[{"chain":"evm_chain","public_address":"0x99"}]})";
  store_->values[WalletSDK::saveKey] = stored;
  engine::LogCapture log;
  // Discord is asked for, yet the stored login is used whatever the kind: the core's login count
  // stays at 0.
  const auto got = LoginNow(WalletLoginType::Discord);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(core_->logins, 0);
  EXPECT_EQ(got->uuid, "u-9");
  EXPECT_EQ(sdk().WalletRe()->chain()->public_address, "0x99");
  // The test put its text straight into the map, which counts nothing, so this single write is the
  // SDK's own. It must write back the same text, byte for byte.
  EXPECT_EQ(store_->writes[WalletSDK::saveKey], 1);
  EXPECT_EQ(store_->values[WalletSDK::saveKey], stored);
  EXPECT_FALSE(log.Contains("STORED-TOKEN"));
}

TEST_F(WalletSdkTest, SdkLoginIsStoredAndAFailureLeavesNothing) {
  engine::LogCapture log;
  const auto first = LoginNow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(core_->logins, 1);
  // What is stored is the core's answer as it came, not a text built again from the parsed record.
  EXPECT_EQ(store_->values[WalletSDK::saveKey], core_->login.data);

  // A failed login empties the login state at its start and stores nothing.
  store_->values.clear();
  // With the store emptied, the next login has to go to the core. A stored login would have been
  // used instead and the failure never reached.
  core_->login = WalletCallResult::Fail("not available on this device");
  EXPECT_EQ(LoginNow(WalletLoginType::Google), nullptr);
  // The first login was held in memory until now, so a null here shows that the failed attempt
  // cleared it.
  EXPECT_EQ(sdk().WalletRe(), nullptr);
  EXPECT_FALSE(store_->values.contains(WalletSDK::saveKey));
  EXPECT_TRUE(log.Contains("not available on this device"));
  EXPECT_FALSE(log.Contains("SECRET-TOKEN"));
}

TEST_F(WalletSdkTest, UnreadableLoginTextsFail) {
  struct Case {
    const char* what;
    bool stored;
    const char* text;
  };
  // In the first two rows the core would still give a good login, so their null results show that
  // an unreadable stored login fails that call and does not fall through to the core. The last row
  // overwrites the core's answer and nothing restores it, so it has to stay last.
  const Case cases[] = {
      {"stored text that is not JSON", true, "{not json"},
      {"stored wallets of the wrong type", true, R"({"uuid":"u","wallets":"x"})"},
      {"SDK answer that is not JSON", false, "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_->values.clear();
    if (c.stored)
      store_->values[WalletSDK::saveKey] = c.text;
    else
      core_->login = WalletCallResult::Ok(c.text);
    EXPECT_EQ(LoginNow(), nullptr);
    // An unreadable stored login is removed so the next start asks the SDK.
    EXPECT_FALSE(store_->values.contains(WalletSDK::saveKey));
  }
}

TEST_F(WalletSdkTest, LogoutRemovesTheStoredLoginOnlyWhenTheSdkLoggedOut) {
  ASSERT_NE(LoginNow(), nullptr);
  core_->logout = WalletCallResult::Fail("busy");
  auto failed = sdk().Logout();
  ASSERT_TRUE(Await(failed));
  // value is an optional, so comparing it with false also demands that it was set: a refused
  // logout is a finished task with the answer false, not a task without a value.
  EXPECT_EQ(failed->value, false);
  EXPECT_NE(sdk().WalletRe(), nullptr);
  // A refused logout must leave the login both in memory and in the store; the successful one
  // below removes both.
  EXPECT_TRUE(store_->values.contains(WalletSDK::saveKey));

  core_->logout = WalletCallResult::Ok("");
  auto done = sdk().Logout();
  ASSERT_TRUE(Await(done));
  EXPECT_EQ(done->value, true);
  EXPECT_EQ(sdk().WalletRe(), nullptr);
  EXPECT_FALSE(store_->values.contains(WalletSDK::saveKey));
}

TEST_F(WalletSdkTest, HoldingsAskForTheGameContractsInOrder) {
  Plarix::VRTAddress = "0xvrt";
  Plarix::KLNAddress = {"0xk1", "0xk2"};
  Plarix::QPLAddress = {"0xq1"};
  Plarix::QPLCAddress = {"0xc1"};
  ASSERT_NE(LoginNow(), nullptr);

  struct Case {
    const char* what;
    WalletCallResult answer;
    bool expectResult;
  };
  // An empty text in a successful answer means there is nothing to report. It reaches the caller
  // as null, the same as a failed query or a text of the wrong shape.
  const Case cases[] = {
      {"holdings", WalletCallResult::Ok(R"({"id":"1","chainId":97,"result":{"native":"0",
        "nfts":[{"address":"0xk1","tokenId":"7","data":{"attributes":[{"trait_type":"level","value":"rare"}]}}],
        "tokens":[{"decimals":18,"amount":"5","address":"0xvrt"}]}})"),
       true},
      {"nothing to report", WalletCallResult::Ok(""), false},
      {"failed query", WalletCallResult::Fail("node down"), false},
      {"not an NFTsResult", WalletCallResult::Ok(R"({"result":{"nfts":3}})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core_->holdings = c.answer;
    bool called = false;
    std::shared_ptr<NFTsResult> got;
    sdk().GetTokensAndNFTs([&](std::shared_ptr<NFTsResult> r) {
      called = true;
      got = std::move(r);
    });
    ASSERT_TRUE(StepUntil([&] { return called; }, 20));
    // The owner asked about is the address of the login, 0xab, and not the core's current address,
    // 0xsender.
    EXPECT_EQ(core_->calls.back(), "holdings 0xab");
    // The order is fixed: VRT first, then all of KLN, QPL and QPLC, each list in its own order.
    EXPECT_EQ(core_->holdingsTokens,
              (std::vector<std::string>{"0xvrt", "0xk1", "0xk2", "0xq1", "0xc1"}));
    ASSERT_EQ(got != nullptr, c.expectResult);
    if (got) {
      ASSERT_EQ(got->result.nfts.size(), 1u);
      // The level attribute "rare" in the answer stands for an addition of 3.
      EXPECT_EQ(got->result.nfts[0].GetAddtion(), 3.0f);
      EXPECT_EQ(got->result.tokens[0].amount, "5");
    }
  }
}

TEST_F(WalletSdkTest, HoldingsWithoutAnEvmLoginFail) {
  // The login itself succeeds, but its one wallet is not on the EVM chain, so chain() has nothing
  // to return.
  core_->login = WalletCallResult::Ok(R"({"uuid":"u","token":"t","wallets":[{"chain":"sol"}]})");
  ASSERT_NE(LoginNow(), nullptr);
  ASSERT_EQ(sdk().WalletRe()->chain(), nullptr);
  bool called = false;
  // Starts out non-null so that the null checked at the end can only have come from the callback.
  std::shared_ptr<NFTsResult> got = std::make_shared<NFTsResult>();
  sdk().GetTokensAndNFTs([&](std::shared_ptr<NFTsResult> r) {
    called = true;
    got = r;
  });
  ASSERT_TRUE(StepUntil([&] { return called; }, 20));
  EXPECT_EQ(got, nullptr);
}

TEST_F(WalletSdkTest, Erc20TransactionTextIsTheCompactJsonInUpperCaseHex) {
  // The amount is 10^21, more than a 64-bit integer can hold, so it has to be parsed from text.
  auto task = sdk().GetEVMTransacionUnsupportEip1559(
      "0xreceiver", "0xvrt", *walletfmt::ParseDecimal("1000000000000000000000"));
  ASSERT_TRUE(Await(task));
  ASSERT_TRUE(task->ok()) << task->error;
  // The token contract is the "to" of the transaction and the receiver appears only in the call
  // data. Five gwei are 5,000,000,000 wei, 0x12a05f200; chain 97 is 0x61, padded to eight digits.
  // Members without a value are written as null and not left out, and the member order is part of
  // the check.
  EXPECT_EQ(
      Unwrap(*task->value),
      R"({"gasLevel":"high","from":"0xsender","to":"0xvrt","data":"0xa9059cbb00",)"
      R"("gasLimit":"0xea60","gasPrice":"0x12a05f200","value":"0x0","nonce":null,)"
      R"("type":"0x0","chainId":"0x00000061","maxPriorityFeePerGas":null,"maxFeePerGas":null})");
  // The call data has to come first because the estimate takes it as an argument.
  EXPECT_EQ(core_->calls, (std::vector<std::string>{"erc20 0xvrt 0xreceiver 1000000000000000000000",
                                                    "estimate 0xsender 0xvrt 0x0 0xa9059cbb00"}));
}

TEST_F(WalletSdkTest, Erc721TransactionSendsFromTheCurrentAddress) {
  BuildSettings::Current().IsTest = false;
  auto task = sdk().GetEVMTransacionByErc721("42", "0xreceiver", "0xkln");
  ASSERT_TRUE(Await(task));
  ASSERT_TRUE(task->ok()) << task->error;
  const auto tx = nlohmann::json::parse(Unwrap(*task->value));
  EXPECT_EQ(tx["to"], "0xkln");  // the receiver travels in the call data
  // Chain 56 is 0x38, chosen because the test switch was turned off above.
  EXPECT_EQ(tx["chainId"], "0x00000038");
  // The sender is the core's current address, which the ERC-721 call data names next to the
  // receiver.
  EXPECT_EQ(core_->calls.front(), "erc721 0xkln 0xsender 0xreceiver 42");
}

TEST_F(WalletSdkTest, GasPriceFromTheHighFee) {
  // Gwei times 10^9, in hex: 0.1234567891 gives 123,456,789.1, cut to 123,456,789 or 0x75bcd15. A
  // zero is put in front when the first digit is 8 or higher, as in 0x0b2d05e00 for 3 and
  // 0x09502f900 for 2.5, but not for 1 or 5. Zero itself is 0x0.
  const std::pair<double, const char*> cases[] = {
      {5, "0x12a05f200"},   {1, "0x3b9aca00"},           {3, "0x0b2d05e00"},
      {2.5, "0x09502f900"}, {0.1234567891, "0x75bcd15"},  // truncated toward zero
      {0, "0x0"},
  };
  for (const auto& [gwei, expected] : cases) {
    SCOPED_TRACE(gwei);
    core_->fees = FakeCore::Fees(gwei);
    auto task = sdk().GetEVMTransacionUnsupportEip1559("0xr", "0xvrt", 1);
    ASSERT_TRUE(Await(task));
    ASSERT_TRUE(task->ok()) << task->error;
    EXPECT_EQ(nlohmann::json::parse(Unwrap(*task->value))["gasPrice"], expected);
  }
}

TEST_F(WalletSdkTest, BuildingFailsWhenAnyStepFailsOrLacksItsMember) {
  struct Case {
    const char* what;
    // A pointer to the member that the row replaces, so one table can break any of the three
    // steps.
    WalletCallResult FakeCore::*step;
    WalletCallResult answer;
  };
  const Case cases[] = {
      {"call data failed", &FakeCore::callData, WalletCallResult::Fail("bad receiver")},
      {"call data without result", &FakeCore::callData, WalletCallResult::Ok(R"({"x":"0x"})")},
      {"estimate failed", &FakeCore::gas, WalletCallResult::Fail("execution reverted")},
      {"estimate not JSON", &FakeCore::gas, WalletCallResult::Ok("0xea60")},
      {"fees without high", &FakeCore::fees, WalletCallResult::Ok(R"({"result":{"low":{}}})")},
      {"fee not a number", &FakeCore::fees,
       WalletCallResult::Ok(R"({"result":{"high":{"maxFeePerGas":"5"}}})")},
      {"negative fee", &FakeCore::fees, FakeCore::Fees(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Supplies the good answers again before each row. core_ is shared by the whole table, so an
    // earlier row's failure would otherwise stay and hide whether the present one is noticed.
    FakeCore fresh;
    core_->callData = fresh.callData;
    core_->gas = fresh.gas;
    core_->fees = fresh.fees;
    (*core_).*(c.step) = c.answer;
    auto task = sdk().GetEVMTransacionUnsupportEip1559("0xr", "0xvrt", 1);
    ASSERT_TRUE(Await(task));
    EXPECT_FALSE(task->ok());
    // A failed task carries an error text and no value, so a half-built transaction cannot be
    // picked up by mistake.
    EXPECT_FALSE(task->value.has_value());
    EXPECT_FALSE(task->error.empty());
  }
}

TEST_F(WalletSdkTest, InitPicksTheChainOfTheTestSwitch) {
  BuildSettings::Current().IsTest = true;
  sdk().Init();
  BuildSettings::Current().IsTest = false;
  sdk().Init();
  // Exactly two entries, because the fixture installs the core without calling Init. The switch is
  // read at each Init and not remembered from the first.
  EXPECT_EQ(core_->calls, (std::vector<std::string>{"init 97", "init 56"}));
  EXPECT_TRUE(Plarix::WalletLogout != nullptr);
}

}  // namespace
