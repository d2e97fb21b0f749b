// Our wallet SDK against a real local node with the game's contracts: transfers built by
// WalletSDK, signed and sent by our SDK, change the chain exactly as asked; holdings and the
// transaction list read back what happened; a transfer the chain would refuse never gives a hash.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/ui/Widgets.h"
#include "tests/wallet/ChainFixture.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/LocalWallet.h"
#include "wallet/sdk/WalletOverlay.h"

namespace {

using PlarixApi::Plarix;
using wallet::sdk::LocalWallet;
namespace sabi = wallet::sdk::abi;

// Drives the wallet SDK against a local node and judges each operation by reading the chain back.
// A transfer takes three steps: WalletSDK builds it, Send signs and sends it, and Mined waits for
// its receipt; only then are balances or owners compared. SDK operations are coroutines, so Run
// and Ask start them on the fixture's host and step the world until the answer is there. SetUp
// first copies the deployed addresses into Plarix and counts the player's settled transactions,
// the baseline Mined works from.
constexpr char kEmail[] = "chain.player@example.org";

class ChainTest : public wallettest::ChainWorld<kEmail> {
 protected:
  void SetUp() override {
    ChainWorld::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so without this check
    // the lines below would go on and use a chain that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    const auto& c = chain_->contracts();
    Plarix::VRTAddress = c["VRT"].get<std::string>();
    Plarix::KLNAddress = c["KLN"].get<std::vector<std::string>>();
    Plarix::QPLAddress = c["QPL"].get<std::vector<std::string>>();
    Plarix::QPLCAddress = c["QPLC"].get<std::vector<std::string>>();
    const Settled before = PlayersTransactions();
    // Nothing may be pending here: a transaction that settled later would raise the count and make
    // Mined take it for the one this test sent.
    ASSERT_TRUE(before.listed && !before.open) << before.text;
    minedCount_ = before.settled;
  }

  std::string Vrt() const { return chain_->contracts()["VRT"]; }
  std::string Kln() const { return chain_->contracts()["KLN"][0]; }
  std::string Dev() const { return chain_->contracts()["dev"]; }

  // Runs one asynchronous operation of the SDK to its end.
  WalletCallResult Run(std::function<engine::Routine(WalletCore::Done)> start) {
    // Both locals are written from inside the coroutine and read here once done is set. The check
    // is EXPECT because ASSERT cannot be used in a function that returns a value.
    WalletCallResult out;
    bool done = false;
    host()->StartRoutine(Wrap(std::move(start), out, done));
    EXPECT_TRUE(StepUntil([&] { return done; }, 3000)) << "the SDK never answered";
    return out;
  }
  // The operation is taken by value so that it lives in the coroutine's frame for as long as the
  // routine is suspended; the result and the flag are references to Run's locals.
  static engine::Routine Wrap(std::function<engine::Routine(WalletCore::Done)> start,
                              WalletCallResult& out, bool& done) {
    // The flag is set by the callback, not by the end of the routine, so an operation that
    // finishes without calling back is reported as never answered.
    co_await start([&](WalletCallResult r) {
      out = std::move(r);
      done = true;
    });
  }
  // The result of one call through the SDK's own client.
  nlohmann::json Ask(std::string method, nlohmann::json params) {
    wallet::sdk::RpcAnswer answer;
    bool done = false;
    // The lambda captures nothing and gets everything as parameters: the closure object is gone
    // after this statement, while the parameters stay in the coroutine's frame until it ends.
    host()->StartRoutine([](LocalWallet& w, wallet::sdk::RpcRequest r, wallet::sdk::RpcAnswer& a,
                            bool& d) -> engine::Routine {
      co_await w.rpc().Call(std::move(r), a);
      d = true;
    }(*wallet_, {std::move(method), std::move(params)}, answer, done));
    EXPECT_TRUE(StepUntil([&] { return done; }, 3000));
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.result;
  }
  // An eth_call answer word, through the SDK's own client.
  nlohmann::json Call(const std::string& to, const std::string& data) {
    // Reads the state after the latest block without sending a transaction, so a transfer shows up
    // here only once it is mined.
    return Ask("eth_call", nlohmann::json::array({{{"to", to}, {"data", data}}, "latest"}));
  }
  // The player's transactions as the wallet lists them.
  struct Settled {
    bool listed = false;
    bool open = false;  // one is not in a block yet
    // Failed transactions are counted in both: one success and one revert give settled 2 and
    // failed 1.
    std::size_t settled = 0, failed = 0;
    std::string text;
  };
  Settled PlayersTransactions() {
    Settled out;
    const auto listed =
        Run([&](WalletCore::Done d) { return wallet_->TransactionsOf(address_, d); });
    if (!listed.isSuccess) return out;
    out.listed = true;
    out.text = listed.data;
    const auto list = nlohmann::json::parse(listed.data);
    for (const auto& t : list["result"]) {
      // Only what the player sent counts; transfers from others are passed over. The comparison
      // relies on address_ being in lower case already.
      if (wallet::sdk::Lower(t.value("from", "")) != address_) continue;
      const int64_t status = t.value("status", int64_t(0));
      // Status 3 is a success and 4 a failure; anything else, including a missing status read as
      // 0, counts as still open.
      out.open |= status != 3 && status != 4;
      out.settled += status == 3 || status == 4;
      out.failed += status == 4;
    }
    return out;
  }
  // The node answers a sent transaction before it mines it: waits (a bounded number of checks)
  // until every transaction of the player has its receipt and there are more than at the last
  // wait, and tells whether they all succeeded (a reverted transfer uses its nonce too, so
  // counting nonces cannot tell).
  ::testing::AssertionResult Mined() {
    // No sleep is needed between checks, since each one is a full request that steps the world
    // until it is answered.
    Settled now;
    for (int i = 0; i < 200; ++i) {
      now = PlayersTransactions();
      // The count must grow as well: just after sending, the new transaction may not be listed
      // yet, and then nothing is open although nothing new has settled. With a baseline of 0, an
      // open entry keeps the loop going and one settled entry ends it.
      if (!now.listed || now.open || now.settled <= minedCount_) continue;
      // Raised before the failure check, so the next wait starts after this transaction whether it
      // succeeded or reverted. The failed count covers the player's whole list, not just the new
      // entry.
      minedCount_ = now.settled;
      if (now.failed > 0) return ::testing::AssertionFailure() << "one failed: " << now.text;
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not mined: " << now.text;
  }
  BigNumber VrtOf(const std::string& owner) {
    return *sabi::DecodeUint(Call(Vrt(), *sabi::BalanceOf(owner)).get<std::string>());
  }
  std::string OwnerOf(const std::string& tokenId) {
    // Token ids are decimal text in the holdings but a number in the call data, hence the
    // conversion. Callers compare the returned address with lower-case text.
    return *sabi::DecodeAddress(
        Call(Kln(), *sabi::OwnerOf(*wallet::sdk::ParseDecimal(tokenId))).get<std::string>());
  }
  // Builds with WalletSDK, then signs and sends with our SDK.
  WalletCallResult Send(const std::shared_ptr<WalletTask<std::string>>& built) {
    EXPECT_TRUE(StepUntil([&] { return built->Done(); }, 3000));
    // A failed build is turned into a failed call result, so callers check one isSuccess for
    // building, signing and sending alike.
    if (!built->ok()) return WalletCallResult::Fail(built->error);
    const std::string text = *built->value;
    return Run([&](WalletCore::Done d) { return wallet_->SignAndSend(text, d); });
  }

  // A text of the open wallet screen; empty when there is none.
  static std::string ScreenText(const char* path) {
    // A missing screen, object or text component all give an empty string, so this can be polled
    // with StepUntil before the screen has filled in.
    engine::GameObject* root = wallet::sdk::WalletOverlay::Current();
    engine::GameObject* o = root ? root->Find(path) : nullptr;
    auto* t = o ? o->GetComponent<engine::ui::Text>() : nullptr;
    return t ? t->text : std::string();
  }
  std::size_t minedCount_ = 0;  // the player's settled transactions at the last wait

  static void Press(const char* path) {
    engine::GameObject* root = wallet::sdk::WalletOverlay::Current();
    // These assertions leave Press only; the calling test carries on after a failure here.
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->Find(path), nullptr) << path;
    root->Find(path)->GetComponent<engine::ui::Button>()->Click();
  }
};

TEST_F(ChainTest, VrtTransferMovesExactlyTheAmountAndIsListedAsSuccessful) {
  engine::LogCapture log;
  // With 18 decimals this is 12.5 VRT plus one base unit. The final 1 would be lost if the amount
  // passed through a double anywhere on the way.
  const BigNumber amount = *walletfmt::ParseDecimal("12500000000000000001");
  const BigNumber mineBefore = VrtOf(address_);
  const BigNumber devBefore = VrtOf(Dev());
  ASSERT_GE(mineBefore, amount) << "the chain did not fund the player";

  const auto sent =
      Send(WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(Dev(), Vrt(), amount));
  ASSERT_TRUE(sent.isSuccess) << sent.data;
  // A transaction hash is 32 bytes: 64 hex digits and the 0x prefix make 66 characters.
  ASSERT_TRUE(sent.data.starts_with("0x") && sent.data.size() == 66) << sent.data;
  ASSERT_TRUE(Mined());
  EXPECT_EQ(VrtOf(address_), mineBefore - amount);
  EXPECT_EQ(VrtOf(Dev()), devBefore + amount);

  const auto listed = Run([&](WalletCore::Done d) { return wallet_->TransactionsOf(address_, d); });
  ASSERT_TRUE(listed.isSuccess) << listed.data;
  const auto list = nlohmann::json::parse(listed.data)["result"];
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& t) { return t["hash"] == sent.data; });
  ASSERT_NE(it, list.end()) << listed.data;
  EXPECT_EQ((*it)["status"], 3);
  EXPECT_EQ((*it)["from"], address_);
  EXPECT_EQ(wallet::sdk::Lower((*it)["to"].get<std::string>()), wallet::sdk::Lower(Vrt()));
  // The bound only fits milliseconds: a present-day time in seconds is around 1.7 billion and
  // would fail.
  EXPECT_GT((*it)["timestamp"].get<int64_t>(), 1'600'000'000'000);

  // Holdings read the same balance back, as the wrapper's record.
  const auto holdings = Holdings();
  ASSERT_NE(holdings, nullptr);
  ASSERT_EQ(holdings->result.tokens.size(), 1u);
  EXPECT_EQ(holdings->result.tokens[0].amount, BigNumber(mineBefore - amount).str());
  EXPECT_EQ(holdings->result.tokens[0].decimals, 18);
  EXPECT_EQ(holdings->result.tokens[0].symbol, "VRT");
  EXPECT_FALSE(log.Contains(WalletSDK::Instance()->WalletRe()->token));
}

TEST_F(ChainTest, NftHoldingsCarryTheLevelAndATransferMovesOwnership) {
  const auto before = Holdings();
  ASSERT_NE(before, nullptr);
  std::vector<std::string> levels;
  // Points into the list held by before, which must therefore stay alive and unchanged while this
  // is used.
  const NftData* rare = nullptr;
  std::map<std::string, int> perSymbol;
  for (const auto& n : before->result.nfts) {
    // Counted ahead of the address filter, so the map covers all three collections while the level
    // checks below look at KLN alone.
    ++perSymbol[n.symbol];
    if (wallet::sdk::Lower(n.address) != wallet::sdk::Lower(Kln())) continue;
    ASSERT_FALSE(n.data.attributes.empty());
    EXPECT_EQ(n.data.attributes[0].trait_type, "level");
    levels.push_back(n.data.attributes[0].value);
    if (n.data.attributes[0].value == "rare") rare = &n;
  }
  ASSERT_NE(rare, nullptr) << "the chain mints a rare and a dash KLN to the player";
  // ... and two of each exchange collection for the shop.
  EXPECT_EQ(perSymbol, (std::map<std::string, int>{{"KLN", 2}, {"QPL", 2}, {"QPLC", 2}}));
  EXPECT_EQ(rare->GetAddtion(), 3.0f);
  EXPECT_EQ(rare->symbol, "KLN");
  const std::string tokenId = rare->tokenId;
  ASSERT_EQ(OwnerOf(tokenId), address_);

  const auto sent = Send(WalletSDK::Instance()->GetEVMTransacionByErc721(tokenId, Dev(), Kln()));
  ASSERT_TRUE(sent.isSuccess) << sent.data;
  ASSERT_TRUE(Mined());
  EXPECT_EQ(OwnerOf(tokenId), wallet::sdk::Lower(Dev()));
  const auto after = Holdings();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->result.nfts.size(), before->result.nfts.size() - 1);
  // A token id is unique only within its own contract, so an NFT of another collection may carry
  // the same number; the symbol has to match as well.
  for (const auto& n : after->result.nfts)
    EXPECT_FALSE(n.tokenId == tokenId && n.symbol == "KLN") << "the sent KLN is still listed";
}

TEST_F(ChainTest, TransferBeyondTheBalanceFailsWithoutAHash) {
  engine::LogCapture log;
  const BigNumber balance = VrtOf(address_);
  // Through the wrapper: the gas estimate already refuses it.
  const auto built =
      WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(Dev(), Vrt(), balance + 1);
  ASSERT_TRUE(StepUntil([&] { return built->Done(); }, 3000));
  EXPECT_FALSE(built->ok());

  // Handed straight to signing with a gas limit of its own: the SDK's own check refuses it.
  MyEthereumTransaction tx;
  tx.from = address_;
  tx.to = Vrt();
  tx.data = *sabi::Transfer(Dev(), balance + 1);
  // 0x186a0 is 100,000 gas and 0x77359400 is 2,000,000,000 wei, or 2 gwei. With the limit given
  // here, the wrapper's estimate plays no part in the refusal.
  tx.gasLimit = "0x186a0";
  tx.gasPrice = "0x77359400";
  tx.value = "0x0";
  tx.type = "0x0";
  // Chain 97 is the one the node serves, so the refusal cannot come from a chain mismatch.
  tx.chainId = walletfmt::ChainIdText(97);
  const auto sent =
      Run([&](WalletCore::Done d) { return wallet_->SignAndSend(TransactionText(tx), d); });
  EXPECT_FALSE(sent.isSuccess);
  const auto error = PlarixApi::ParseRecord<WalletCallError>(sent.data);
  ASSERT_NE(error, nullptr) << sent.data;
  EXPECT_NE(error->Message.find("would fail"), std::string::npos) << error->Message;
  EXPECT_EQ(VrtOf(address_), balance);
}

TEST_F(ChainTest, RefusedTransactionTexts) {
  // Each case below changes one field of a fresh copy of this transaction, so a refusal can be put
  // down to that field.
  MyEthereumTransaction good;
  good.from = address_;
  good.to = Vrt();
  good.data = *sabi::Transfer(Dev(), 1);
  good.gasLimit = "0x186a0";
  good.gasPrice = "0x77359400";
  good.value = "0x0";
  good.type = "0x0";
  good.chainId = walletfmt::ChainIdText(97);
  struct Case {
    const char* why;
    std::function<void(MyEthereumTransaction&)> change;
  };
  const Case cases[] = {
      {"another sender", [&](auto& t) { t.from = Dev(); }},
      {"another chain", [](auto& t) { t.chainId = walletfmt::ChainIdText(56); }},
      {"gas price not a quantity", [](auto& t) { t.gasPrice = "5000000000"; }},
      {"receiver not an address", [](auto& t) { t.to = "0x1234"; }},
      {"typed transaction", [](auto& t) { t.type = "0x2"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MyEthereumTransaction tx = good;
    c.change(tx);
    const auto sent =
        Run([&](WalletCore::Done d) { return wallet_->SignAndSend(TransactionText(tx), d); });
    EXPECT_FALSE(sent.isSuccess) << sent.data;
  }
  const auto notHex = Run([&](WalletCore::Done d) { return wallet_->SignAndSend("{}", d); });
  EXPECT_FALSE(notHex.isSuccess);
  // The precondition: the unchanged transaction goes through.
  const auto sent =
      Run([&](WalletCore::Done d) { return wallet_->SignAndSend(TransactionText(good), d); });
  EXPECT_TRUE(sent.isSuccess) << sent.data;
}

TEST_F(ChainTest, ANodeOfAnotherChainFailsEveryChainCall) {
  engine::LogCapture log;
  WalletChain production;
  production.chainId = 56;
  // The SDK now expects chain 56 while the node still serves 97. Both a fee query and a holdings
  // query must fail, so the mismatch is not noticed only when sending.
  wallet_->InitCore(production, WalletEnvironment::Production);
  wallet_->InitConnection(production, {}, std::nullopt, WalletEnvironment::Development);
  const auto fees = Run([&](WalletCore::Done d) { return wallet_->SuggestedGasFees(d); });
  const auto holdings =
      Run([&](WalletCore::Done d) { return wallet_->TokensAndNFTs(address_, {Vrt()}, d); });
  EXPECT_FALSE(fees.isSuccess);
  EXPECT_FALSE(holdings.isSuccess);
  EXPECT_TRUE(log.Contains("serves chain 97, not chain 56"));
}

TEST_F(ChainTest, SuggestedFeesCoverTheNodesGasPrice) {
  const auto fees = Run([&](WalletCore::Done d) { return wallet_->SuggestedGasFees(d); });
  ASSERT_TRUE(fees.isSuccess) << fees.data;
  const auto j = nlohmann::json::parse(fees.data)["result"];
  for (const char* level : {"low", "medium", "high"}) {
    ASSERT_TRUE(j[level]["maxFeePerGas"].is_number()) << level;
    // The priority fee is paid out of the maximum fee, so a maximum below it would make an invalid
    // transaction.
    EXPECT_GE(j[level]["maxFeePerGas"].get<double>(),
              j[level]["maxPriorityFeePerGas"].get<double>());
  }
  EXPECT_GE(j["high"]["maxFeePerGas"].get<double>(), j["low"]["maxFeePerGas"].get<double>());
  // Needed on its own, since all-zero fees would pass every comparison above.
  EXPECT_GT(j["high"]["maxFeePerGas"].get<double>(), 0.0);
}

TEST_F(ChainTest, ATransferStillGoesThroughWhenItsReceiverIsEmptiedBetweenEstimateAndSend) {
  // Estimated while the receiver holds VRT: its balance slot then turns from zero to non-zero on
  // the way, which costs some 17,000 gas more than the estimate saw.
  const BigNumber amount = *walletfmt::ParseDecimal("1000000000000000000");
  const auto built = WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(Dev(), Vrt(), amount);
  ASSERT_TRUE(StepUntil([&] { return built->Done(); }, 3000));
  ASSERT_TRUE(built->ok()) << built->error;
  // Read after the build, so the estimate is already fixed when the receiver's whole balance is
  // moved away.
  const BigNumber held = VrtOf(Dev());
  ASSERT_GT(held, 0);
  const nlohmann::json emptied =
      Ask("eth_sendTransaction",
          nlohmann::json::array(
              {{{"from", Dev()}, {"to", Vrt()}, {"data", *sabi::Transfer(address_, held)}}}));
  ASSERT_TRUE(emptied.is_string()) << emptied.dump();
  // The node answers before it mines: waits (a bounded number of checks) for the receipt.
  nlohmann::json receipt;
  // Mined cannot do this wait, because it counts only transactions sent by the player. The answer
  // stays null until the transaction is in a block, and the empty start value enters the loop.
  for (int i = 0; i < 200 && receipt.is_null(); ++i)
    receipt = Ask("eth_getTransactionReceipt", nlohmann::json::array({emptied}));
  ASSERT_FALSE(receipt.is_null());
  ASSERT_EQ(VrtOf(Dev()), 0) << "the receiver holds nothing when the transfer is sent";

  // Taken only now, because emptying the receiver has just paid its VRT to the player.
  const BigNumber mineBefore = VrtOf(address_);
  const std::string text = *built->value;
  const auto sent = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(text, d); });
  ASSERT_TRUE(sent.isSuccess) << sent.data;
  ASSERT_TRUE(Mined());
  // The receiver stood at zero, so its whole balance must equal the amount sent.
  EXPECT_EQ(VrtOf(Dev()), amount);
  EXPECT_EQ(VrtOf(address_), mineBefore - amount);
}

TEST_F(ChainTest, SendScreenSendsTheTypedAmountOnConfirmAndNothingOnCancel) {
  const BigNumber mineBefore = VrtOf(address_);
  const BigNumber devBefore = VrtOf(Dev());
  // The screen takes whole tokens: 2.5 with 18 decimals is the 2500000000000000000 base units
  // checked below.
  wallet_->OpenTokenSend(Vrt(), Dev(), "2.5");
  ASSERT_TRUE(StepUntil([] { return ScreenText("Panel/Balances").starts_with("Balance"); }, 3000));
  EXPECT_NE(ScreenText("Panel/Balances").find("VRT"), std::string::npos);
  Press("Panel/ConfirmBtn");
  ASSERT_TRUE(StepUntil(
      [] {
        // Either ending stops the wait, so a failed transfer is reported with its own text and not
        // as a timeout.
        const auto s = ScreenText("Panel/Status");
        return s.starts_with("Sent") || s.starts_with("The transfer failed");
      },
      3000));
  ASSERT_TRUE(ScreenText("Panel/Status").starts_with("Sent")) << ScreenText("Panel/Status");
  ASSERT_TRUE(Mined());
  const BigNumber sent = *walletfmt::ParseDecimal("2500000000000000000");
  EXPECT_EQ(VrtOf(address_), mineBefore - sent);
  EXPECT_EQ(VrtOf(Dev()), devBefore + sent);

  // The records screen lists it as confirmed.
  wallet_->OpenTokenRecords(address_);
  ASSERT_TRUE(StepUntil(
      [] { return ScreenText("Panel/Records").find("Confirmed") != std::string::npos; }, 3000))
      << ScreenText("Panel/Records");
  EXPECT_TRUE(ScreenText("Panel/Records").starts_with("Sent"));

  wallet_->OpenTokenSend(Vrt(), Dev(), "1");
  Press("Panel/CancelBtn");
  // One frame passes between the press and the check that the screen has gone.
  world_->Step(1.0f / 60.0f);
  EXPECT_EQ(wallet::sdk::WalletOverlay::Current(), nullptr);
  EXPECT_EQ(VrtOf(address_), mineBefore - sent);
}

TEST_F(ChainTest, HomeScreenShowsTheAddressAndBalances) {
  wallet_->OpenWalletHome(0);
  // The address is there as soon as the screen opens, with no frame stepped; the balances need
  // answers from the node and are waited for.
  EXPECT_EQ(ScreenText("Panel/Address"), address_);
  ASSERT_TRUE(StepUntil([] { return ScreenText("Panel/Balances").starts_with("BNB"); }, 3000))
      << ScreenText("Panel/Balances");
  // The leading line break shows that VRT stands on a line of its own below the BNB balance.
  EXPECT_NE(ScreenText("Panel/Balances").find("\nVRT  "), std::string::npos);
  EXPECT_NE(ScreenText("Panel/Balances").find(" NFT"), std::string::npos);
  std::string copied;
  // The hook is shared and refers to a local of this test, so it is cleared right after the press,
  // before that local goes away.
  wallet::sdk::WalletOverlay::CopyToClipboard = [&](const std::string& t) { copied = t; };
  Press("Panel/CopyBtn");
  wallet::sdk::WalletOverlay::CopyToClipboard = nullptr;
  EXPECT_EQ(copied, address_);
  EXPECT_EQ(ScreenText("Panel/Status"), "Address copied");
}

TEST(WalletAmounts, WholeTokensAndBaseUnits) {
  using wallet::sdk::FormatTokenAmount;
  using wallet::sdk::ParseTokenAmount;
  // Each result is the text times ten to the power of the decimals: .5 with 2 decimals is 50, and
  // 7 with 0 decimals stays 7.
  const std::tuple<const char*, int, const char*> parsed[] = {
      {"2.5", 18, "2500000000000000000"},
      {"1", 18, "1000000000000000000"},
      {".5", 2, "50"},
      {"7", 0, "7"},
      {"0.000000000000000001", 18, "1"},
  };
  for (const auto& [text, decimals, units] : parsed) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(ParseTokenAmount(text, decimals));
    EXPECT_EQ(ParseTokenAmount(text, decimals)->str(), units);
  }
  // The last text has 19 decimal places, a tenth of a base unit at 18 decimals; it is refused, not
  // rounded. Signs, exponents and spaces are refused too.
  for (const char* refused : {"", ".", "1.2.3", "-1", "1e3", " 1", "0.0000000000000000001"})
    EXPECT_FALSE(ParseTokenAmount(refused, 18)) << refused;
  // Trailing zeros are dropped together with the point, so 10^21 base units read as 1000 and not
  // 1000.0000.
  EXPECT_EQ(FormatTokenAmount(*walletfmt::ParseDecimal("1000000000000000000000"), 18), "1000");
  EXPECT_EQ(FormatTokenAmount(*walletfmt::ParseDecimal("2500000000000000000"), 18), "2.5");
  EXPECT_EQ(FormatTokenAmount(*walletfmt::ParseDecimal("123456789"), 4), "12345.6789");
  EXPECT_EQ(FormatTokenAmount(*walletfmt::ParseDecimal("1"), 18), "0");  // below 4 places
}

}  // namespace
