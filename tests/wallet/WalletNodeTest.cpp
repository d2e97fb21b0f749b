// Our wallet SDK against a node and metadata hosts that answer what a hostile or broken one
// would: the holdings and the transaction list fail where an answer cannot be read (an empty
// wallet is a wrong answer, not a failure), hostile metadata costs only its own NFT, a fee far
// above the chain's own is never signed, and the receipt is the hash of what we signed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "tests/wallet/ScriptedNode.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/LocalWallet.h"

namespace {

using Json = nlohmann::json;
using wallet::sdk::LocalWallet;
using wallettest::ScriptedNode;

std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string Metadata(const std::string& level) {
  return Json{{"name", "Runner"}, {"attributes", {{{"trait_type", "level"}, {"value", level}}}}}
      .dump();
}

testsupport::Reply File(std::string body) {
  testsupport::Reply r;
  r.body = std::move(body);
  return r;
}

class WalletNode : public wallettest::WalletWorld {
 protected:
  void SetUp() override {
    WalletWorld::SetUp();
    ASSERT_TRUE(node_.ok());
    BuildSettings::Current().IsTest = true;
    BuildSettings::Current().WalletRpcAddress = node_.rpc();
    wallet_ = LocalWallet::Install();
    WalletSDK::Instance()->Init();
    const auto login = Run([&](WalletCore::Done d) {
      return wallet_->SocialLogin(WalletLoginType::Email, "node.player@example.org", d);
    });
    ASSERT_TRUE(login.isSuccess) << login.data;
    owner_ = wallet_->CurrentAddress();
  }
  void TearDown() override {
    WalletSDK::SetCore(nullptr);
    wallet_.reset();
    WalletWorld::TearDown();
  }

  WalletCallResult Run(std::function<engine::Routine(WalletCore::Done)> start, int frames = 3000) {
    WalletCallResult out;
    bool done = false;
    host()->StartRoutine([](std::function<engine::Routine(WalletCore::Done)> s, WalletCallResult& o,
                            bool& d) -> engine::Routine {
      co_await s([&](WalletCallResult r) {
        o = std::move(r);
        d = true;
      });
    }(std::move(start), out, done));
    EXPECT_TRUE(StepUntil([&] { return done; }, frames)) << "the SDK never answered";
    return out;
  }
  WalletCallResult Holdings() {
    std::vector<std::string> contracts;
    node_.Configure([&](ScriptedNode::Script& s) { contracts = {s.token, s.collection}; });
    return Run([&](WalletCore::Done d) { return wallet_->TokensAndNFTs(owner_, contracts, d); });
  }
  // The level of each NFT listed, in order ("" without one).
  static std::vector<std::string> Levels(const WalletCallResult& holdings) {
    std::vector<std::string> out;
    const Json answer = Json::parse(holdings.data);
    for (const auto& n : answer["result"]["nfts"]) {
      const auto& attributes = n["data"]["attributes"];
      out.push_back(attributes.empty() ? "" : attributes[0]["value"].get<std::string>());
    }
    return out;
  }
  static std::string ErrorOf(const WalletCallResult& r) {
    const auto e = PlarixApi::ParseRecord<WalletCallError>(r.data);
    return e ? e->Message : "<" + r.data + ">";
  }

  // A transfer of the token as the shop signs it, at the given gas price and limit.
  std::string Transfer(const std::string& gasPrice, const std::string& gasLimit = "0xea60") {
    MyEthereumTransaction tx;
    tx.from = owner_;
    node_.Configure([&](ScriptedNode::Script& s) { tx.to = s.token; });
    tx.data = *wallet::sdk::abi::Transfer("0x" + std::string(40, 'e'), 1);
    tx.gasLimit = gasLimit;
    tx.gasPrice = gasPrice;
    tx.value = "0x0";
    tx.type = "0x0";
    tx.chainId = walletfmt::ChainIdText(97);
    return TransactionText(tx);
  }
  int Sent() {
    int n = 0;
    for (const auto& c : node_.Calls()) n += c == "eth_sendRawTransaction";
    return n;
  }

  ScriptedNode node_;
  std::shared_ptr<LocalWallet> wallet_;
  std::string owner_;
};

TEST_F(WalletNode, HostileMetadataCostsOnlyItsOwnNft) {
  engine::LogCapture log;
  // Within the size cap, so that the depth alone refuses them: 120,000 levels are 240 KB.
  const std::string deep = R"({"name":)" + Nested(120000) + "}";
  const std::string large =
      Json{{"description", std::string(300 * 1024, 'x')}, {"attributes", Json::array()}}.dump();
  node_.Configure([&](ScriptedNode::Script& s) {
    s.tokenUris = {"data:application/json," + Metadata("rare"),
                   "data:application/json," + deep,
                   node_.Url("/deep.json"),
                   node_.Url("/large.json"),
                   node_.Url("/missing.json"),
                   node_.Url("/epic.json"),
                   "ipfs://\xff\xfe not UTF-8"};
    s.files["/deep.json"] = File(deep);
    s.files["/large.json"] = File(large);
    s.files["/epic.json"] = File(Metadata("epic"));
  });
  const auto holdings = Holdings();
  ASSERT_TRUE(holdings.isSuccess) << holdings.data;
  EXPECT_EQ(Levels(holdings), (std::vector<std::string>{"rare", "", "", "", "", "epic", ""}));
  EXPECT_TRUE(log.Contains("is not a JSON object of at most 256 KB")) << log.Text();
  EXPECT_TRUE(log.Contains("could not be fetched")) << log.Text();
  // The wrapper reads the answer into its records as well.
  const Json tokens = Json::parse(holdings.data)["result"]["tokens"];
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["amount"], "5000000000000000000");
}

TEST_F(WalletNode, NodeAnswersThatCannotBeReadFailTheHoldings) {
  struct Case {
    const char* why;
    std::function<void(ScriptedNode::Script&)> spoil;
  };
  auto onCall = [](const char* selector, std::function<std::string(const std::string&)> raw) {
    return [selector, raw](ScriptedNode::Script& s) {
      s.answer = [selector, raw](const std::string& method, const Json& params,
                                 const std::string& id) -> std::optional<std::string> {
        if (method != "eth_call" || !params[0].value("data", "").starts_with(selector))
          return std::nullopt;
        return raw(id);
      };
    };
  };
  const Case cases[] = {
      {"nothing spoilt", [](ScriptedNode::Script&) {}},
      {"a balance nested a million deep",
       onCall("0x70a08231",
              [](const std::string& id) { return ScriptedNode::Member(id, Nested(1000000)); })},
      {"a balance that is no number",
       onCall("0x70a08231",
              [](const std::string& id) { return ScriptedNode::Member(id, R"("0xzz")"); })},
      {"a token id the collection does not give",
       onCall("0x2f745c59",
              [](const std::string& id) { return ScriptedNode::Error(id, "execution reverted"); })},
      {"a call left unanswered",
       onCall("0x95d89b41",
              [](const std::string&) { return ScriptedNode::Member("424242", R"("0x")"); })},
      {"an id answered twice",
       [](ScriptedNode::Script& s) {
         s.body = [](const Json& request) -> std::optional<std::string> {
           if (!request.is_array() || request.size() < 2) return std::nullopt;
           // Both answers name the first call: one of them stands for another call.
           const std::string id = request[0]["id"].dump();
           return "[" + ScriptedNode::Member(id, R"("0x0")") + "," +
                  ScriptedNode::Member(id, R"("0x0")") + "]";
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    node_.Configure([&](ScriptedNode::Script& s) {
      s = ScriptedNode::Script();
      s.tokenUris = {"data:application/json," + Metadata("rare")};
      c.spoil(s);
    });
    const auto holdings = Holdings();
    const bool untouched = std::string_view(c.why) == "nothing spoilt";
    EXPECT_EQ(holdings.isSuccess, untouched) << holdings.data;
    if (untouched) {
      EXPECT_EQ(Levels(holdings), std::vector<std::string>{"rare"});
    }
  }
}

TEST_F(WalletNode, OneOversizedTokenUriCostsOnlyItsOwnNft) {
  engine::LogCapture log;
  // Past the largest answer the SDK reads: the batch of every tokenURI fails as a whole.
  const std::string huge(wallet::sdk::kMaxRpcAnswerBytes / 2 + 1024, 'a');
  node_.Configure([&](ScriptedNode::Script& s) {
    s.tokenUris = {"data:application/json," + Metadata("rare"), "data:application/json," + huge,
                   "data:application/json," + Metadata("dash")};
  });
  const auto holdings = Holdings();
  ASSERT_TRUE(holdings.isSuccess) << holdings.data;
  EXPECT_EQ(Levels(holdings), (std::vector<std::string>{"rare", "", "dash"}));
  EXPECT_TRUE(log.Contains("too long to read")) << log.Text();
}

TEST_F(WalletNode, TheTransactionListFailsWhereABlockOrReceiptCannotBeRead) {
  auto block = [&](const std::string& timestamp) {
    return Json{{"number", "0x1"},
                {"timestamp", timestamp},
                {"transactions",
                 {{{"hash", "0x" + std::string(64, '1')},
                   {"from", owner_},
                   {"to", "0x" + std::string(40, 'c')},
                   {"nonce", "0x0"},
                   {"gas", "0x5208"},
                   {"gasPrice", "0x1"},
                   {"value", "0x0"},
                   {"input", "0x"},
                   {"type", "0x0"}}}}}
        .dump();
  };
  struct Case {
    const char* why;
    std::vector<std::string> blocks;
    bool receiptFails;
    bool listed;
  };
  const Case cases[] = {
      {"readable", {R"({"timestamp":"0x1","transactions":[]})", block("0x65f0c3a0")}, false, true},
      // Seconds whose milliseconds overflow 64 bits.
      {"a timestamp past any date", {"null", block("0xffffffffffffffff")}, false, false},
      {"a block without its transactions", {"null", R"({"timestamp":"0x1"})"}, false, false},
      {"a block that is no object", {"null", R"("block")"}, false, false},
      {"a receipt the node cannot give", {"null", block("0x65f0c3a0")}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    node_.Configure([&](ScriptedNode::Script& s) {
      s.blocks = c.blocks;
      s.answer = nullptr;
      if (c.receiptFails)
        s.answer = [](const std::string& method, const Json&,
                      const std::string& id) -> std::optional<std::string> {
          if (method != "eth_getTransactionReceipt") return std::nullopt;
          return ScriptedNode::Error(id, "header not found");
        };
    });
    const auto listed = Run([&](WalletCore::Done d) { return wallet_->TransactionsOf(owner_, d); });
    EXPECT_EQ(listed.isSuccess, c.listed) << listed.data;
    if (c.listed) {
      const auto list = Json::parse(listed.data)["result"];
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0]["status"], 3);
      EXPECT_EQ(list[0]["timestamp"], int64_t(0x65f0c3a0) * 1000);
    }
  }
}

TEST_F(WalletNode, FeesFarAboveTheChainsOwnAreNotSigned) {
  engine::LogCapture log;
  struct Case {
    const char* why;
    std::function<void(ScriptedNode::Script&)> node;
    std::string gasPrice;
    const char* refusal;  // nullptr: signed and sent
  };
  const Case cases[] = {
      {"the chain's own fee", [](ScriptedNode::Script&) {}, "0x77359400", nullptr},
      // Ten times what the recent blocks paid (1 gwei base fee plus 1 gwei priority fee).
      {"ten times the chain's", [](ScriptedNode::Script&) {}, "0x4a817c800", nullptr},
      {"100,000 gwei", [](ScriptedNode::Script&) {}, "0x5af3107a4000", "more than 10 times"},
      {"4.8e65 gwei", [](ScriptedNode::Script&) {},
       wallet::sdk::Quantity(wallet::sdk::BigInt("480000000000000000000000000000000000000000"
                                                 "000000000000000000000000000000000")),
       "more than 10 times"},
      {"no fee history: the ceiling alone decides",
       [](ScriptedNode::Script& s) { s.feeHistory = false; }, "0x4a817c800", nullptr},
      {"no fee history, over the ceiling", [](ScriptedNode::Script& s) { s.feeHistory = false; },
       "0x5af3107a4000", "over the wallet's limit"},
      {"fee history that cannot be read",
       [](ScriptedNode::Script& s) {
         s.answer = [](const std::string& method, const Json&,
                       const std::string& id) -> std::optional<std::string> {
           if (method != "eth_feeHistory") return std::nullopt;
           return ScriptedNode::Member(id, R"({"baseFeePerGas":"lots"})");
         };
       },
       "0x77359400", "recent fees cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    node_.Configure([&](ScriptedNode::Script& s) {
      s = ScriptedNode::Script();
      c.node(s);
    });
    const int before = Sent();
    const std::string tx = Transfer(c.gasPrice);
    const auto sent = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(tx, d); });
    EXPECT_EQ(sent.isSuccess, c.refusal == nullptr) << sent.data;
    EXPECT_EQ(Sent() - before, c.refusal ? 0 : 1) << "nothing refused reaches the node";
    if (c.refusal) {
      EXPECT_NE(ErrorOf(sent).find(c.refusal), std::string::npos) << ErrorOf(sent);
    }
  }
  // The ceiling counts the gas limit too: 2 gwei is fine, not for 10 million gas.
  node_.Configure([](ScriptedNode::Script& s) { s = ScriptedNode::Script(); });
  BuildSettings::Current().WalletMaxFeeWei = "10000000000000000";
  const std::string dear = Transfer("0x77359400", "0x989680");
  const auto refused = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(dear, d); });
  EXPECT_FALSE(refused.isSuccess);
  EXPECT_NE(ErrorOf(refused).find("over the wallet's limit"), std::string::npos)
      << ErrorOf(refused);

  // Through the wrapper, as the shop pays: the node suggests a price of 100,000 gwei.
  node_.Configure([](ScriptedNode::Script& s) {
    s = ScriptedNode::Script();
    s.gasPrice = "0x5af3107a4000";
  });
  std::string token;
  node_.Configure([&](ScriptedNode::Script& s) { token = s.token; });
  const auto built = WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(
      "0x" + std::string(40, 'e'), token, 1);
  ASSERT_TRUE(StepUntil([&] { return built->Done(); }));
  ASSERT_TRUE(built->ok()) << built->error;
  const int before = Sent();
  const auto shop = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(*built->value, d); });
  EXPECT_FALSE(shop.isSuccess);
  EXPECT_EQ(Sent(), before);
  EXPECT_TRUE(log.Contains("wallet: the gas price of 100000 gwei is more than 10 times"))
      << log.Text();
}

TEST_F(WalletNode, TheReceiptIsTheHashOfWhatWasSigned) {
  // A node that answers our hash in capitals still gives our own text back.
  const std::string tx = Transfer("0x77359400");
  node_.Configure([](ScriptedNode::Script& s) { s.sentHash = ""; });
  const auto honest = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(tx, d); });
  ASSERT_TRUE(honest.isSuccess) << honest.data;
  ASSERT_EQ(honest.data.size(), 66u);
  std::string upper = "0x";
  for (std::size_t i = 2; i < honest.data.size(); ++i)
    upper += char(std::toupper(static_cast<unsigned char>(honest.data[i])));
  node_.Configure([&](ScriptedNode::Script& s) { s.sentHash = upper; });
  const auto again = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(tx, d); });
  ASSERT_TRUE(again.isSuccess) << again.data;
  EXPECT_EQ(again.data, honest.data) << "the same transaction, the same receipt";

  // Another hash is not believed: the receipt stays ours (the backend reads the chain for it,
  // so a transfer that went out is still booked), and the log says what the node claimed.
  const std::string other = "0x" + std::string(64, '7');
  node_.Configure([&](ScriptedNode::Script& s) { s.sentHash = other; });
  engine::LogCapture log;
  const auto lied = Run([&](WalletCore::Done d) { return wallet_->SignAndSend(tx, d); });
  ASSERT_TRUE(lied.isSuccess) << lied.data;
  EXPECT_EQ(lied.data, honest.data);
  EXPECT_TRUE(log.Contains("another hash")) << log.Text();
}

}  // namespace
