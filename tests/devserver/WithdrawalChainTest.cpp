// Withdrawals paid on a real local chain (devchain/chain.mjs with its node) by the deployment's
// payer account, which the node holds unlocked and signs for: the VRT moves from the payer to
// the account's wallet, the withdrawal settles on its receipt, a transfer that fails on chain
// gives the balance back, and requests sent at once never pay twice nor take a balance below
// zero.
#include <sstream>
#include <thread>
#include <vector>

#include "devserver/ChainClient.h"
#include "engine/Log.h"
#include "tests/devserver/LocalChainReads.h"
#include "tests/devserver/ShopFixture.h"
#include "tests/wallet/ChainProcess.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;
using chaintest::cpp_int;
using chaintest::kBaseUnits;
using nlohmann::json;

class WithdrawalChainTest : public ShopService {
 protected:
  static void SetUpTestSuite() {
    if (!wallettest::ChainProcess::Available()) return;
    std::filesystem::create_directories(Dir());
    chain_ = new wallettest::ChainProcess(Dir(), {});
  }
  static void TearDownTestSuite() {
    delete chain_;
    chain_ = nullptr;
    std::filesystem::remove_all(Dir());
  }

  void SetUp() override {
    if (!chain_) GTEST_SKIP() << "no local node (scripts/setup)";
    ASSERT_TRUE(chain_->ok()) << chain_->log();
    ShopService::SetUp();
    if (IsSkipped()) return;
    rpc_ = std::make_unique<ChainClient>(chain_->contracts()["rpc"].get<std::string>());
  }

  void Configure(ServerSettings& s) override {
    s.chainContracts = ContractsFile().string();
    s.payerUnlocked = true;
  }
  // Where the chain script wrote its deployment (the suite's folder).
  static std::filesystem::path ContractsFile() { return Dir() / "contracts.json"; }
  static std::filesystem::path Dir() {
    return std::filesystem::temp_directory_path() /
           ("devserver-withdrawal-chain-" + std::to_string(::getpid()));
  }
  // 64 hex digits of an ABI word.
  static std::string Word(const cpp_int& v) {
    std::string hex = (std::stringstream() << std::hex << v).str();
    return std::string(64 - hex.size(), '0') + hex;
  }
  static std::string Word(const std::string& address) {
    return std::string(24, '0') + address.substr(2);
  }

  std::string Payer() const { return chain_->contracts()["payer"]; }
  std::string Vrt() const { return chain_->contracts()["VRT"]; }

  cpp_int VrtOf(const std::string& account) { return chaintest::VrtOf(*rpc_, Vrt(), account); }
  json Rpc(const std::string& method, const json& params) {
    httplib::Client c(chain_->contracts()["rpc"].get<std::string>());
    c.set_read_timeout(10, 0);
    auto r = c.Post(
        "/", json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump(),
        "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  Reply Withdraw(const Player& p) {
    AssetEstimateRquest estimate;
    estimate.asset = "VRT";
    auto e = Send(estimate, p.bearer);
    EXPECT_TRUE(e.ok()) << e.body.dump();
    AssetWithdrawRquest rq;
    FromJson(e.data(), rq.data);
    return Send(rq, p.bearer);
  }
  std::string Status(const Player& p) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, "SELECT status FROM withdrawals WHERE user_id = ? ORDER BY id DESC LIMIT 1");
      s.BindAll(p.id);
      return s.Step() ? std::to_string(s.Int(0)) : std::string("<none>");
    });
  }
  // The background work sends what was filed; once the node has mined every transfer sent
  // (it mines each at once, but answers the send before the receipt is there), the next pass
  // settles them on their receipts.
  void PayOut() {
    service_->RunChores();
    std::vector<std::string> sent;
    service_->WithDb([&](Db& db) {
      Stmt s(db, "SELECT transaction_id FROM withdrawals WHERE status = 1");
      while (s.Step()) sent.push_back(s.Text(0));
    });
    for (const std::string& hash : sent) AwaitReceipt(hash);
    service_->RunChores();
  }
  void AwaitReceipt(const std::string& hash) {
    ASSERT_TRUE(chaintest::AwaitReceipt(*rpc_, hash)) << "no receipt for " << hash;
  }

  static wallettest::ChainProcess* chain_;
  std::unique_ptr<ChainClient> rpc_;
};

wallettest::ChainProcess* WithdrawalChainTest::chain_ = nullptr;

DEVSERVER_ON_EACH_STORE(WithdrawalChainTest);

TEST_P(WithdrawalChainTest, TheWholeBalanceLandsInTheWalletFromThePayer) {
  engine::LogCapture log;
  Player p = NewPlayer("payout-1");
  Credit(p, 50);
  const cpp_int payerBefore = VrtOf(Payer());
  ASSERT_GT(payerBefore, 0) << "the deployment's payer holds VRT";
  ASSERT_EQ(VrtOf(p.address), 0);

  auto r = Withdraw(p);
  ASSERT_TRUE(r.ok()) << r.body.dump();
  EXPECT_EQ(Balance(p), 0) << "debited when filed";
  EXPECT_EQ(Status(p), "0");
  PayOut();
  EXPECT_EQ(Status(p), "2") << log.Text();
  // Amount less the fee of 2, in base units, from the payer to the wallet.
  EXPECT_EQ(VrtOf(p.address), 48 * kBaseUnits);
  EXPECT_EQ(VrtOf(Payer()), payerBefore - 48 * kBaseUnits);
  // The transfer is the payer's own: the node signed it for its unlocked account.
  const std::string hash = service_->WithDb([&](Db& db) {
    Stmt s(db, "SELECT transaction_id FROM withdrawals WHERE user_id = ?");
    s.BindAll(p.id);
    s.Step();
    return s.Text(0);
  });
  auto tx = Rpc("eth_getTransactionByHash", json::array({hash}));
  ASSERT_TRUE(tx["result"].is_object()) << tx.dump();
  EXPECT_EQ(tx["result"]["from"], Payer());
  EXPECT_EQ(tx["result"]["to"], Vrt());
  // Nothing more is sent for a settled withdrawal.
  PayOut();
  EXPECT_EQ(VrtOf(p.address), 48 * kBaseUnits);

  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 20;
  auto records = Send(page, p.bearer);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(records.data()["list"][0]["amount"], "-50");
  EXPECT_EQ(records.data()["list"][0]["transactionId"], hash);
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_P(WithdrawalChainTest, RequestsAtOncePayOnceAndNoBalanceGoesBelowZero) {
  Player p = NewPlayer("payout-2");
  Player q = NewPlayer("payout-3");
  Credit(p, 40);
  Credit(q, 40);
  const cpp_int payerBefore = VrtOf(Payer());
  // Each player sends withdrawals of the same estimate and check-in claims at the same time.
  AssetEstimateRquest estimate;
  estimate.asset = "VRT";
  std::vector<AssetWithdrawRquestData> estimates;
  for (const Player* player : {&p, &q}) {
    auto e = Send(estimate, player->bearer);
    ASSERT_TRUE(e.ok());
    AssetWithdrawRquestData d;
    FromJson(e.data(), d);
    estimates.push_back(d);
  }
  std::atomic<int> filed[2] = {0, 0}, claimed[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int who = 0; who < 2; ++who) {
    const Player& player = who == 0 ? p : q;
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&, who, i] {
        if (i % 2 == 0) {
          AssetWithdrawRquest rq;
          rq.data = estimates[std::size_t(who)];
          if (Send(rq, player.bearer).ok()) ++filed[who];
        } else {
          TasksDoRquest rq;
          rq.taskId = kCheckinTaskId;
          if (Send(rq, player.bearer).ok()) ++claimed[who];
        }
      });
  }
  for (auto& t : threads) t.join();
  cpp_int paid = 0;
  for (int who = 0; who < 2; ++who) {
    const Player& player = who == 0 ? p : q;
    EXPECT_LE(filed[who].load(), 1) << "one estimate files one withdrawal";
    EXPECT_EQ(claimed[who].load(), 1) << "one check-in a day";
    // The withdrawal took the 40 and the claim after it gave 10, or the claim came first and
    // changed the balance under the estimate, so no withdrawal was filed.
    EXPECT_EQ(Balance(player), filed[who] ? 10 : 50) << who;
    EXPECT_EQ(Int("SELECT COUNT(*) FROM asset_balances WHERE amount < 0"), 0);
    EXPECT_EQ(Int("SELECT COALESCE(SUM(amount), 0) FROM asset_ledger WHERE user_id = " +
                  std::to_string(player.id)),
              Balance(player))
        << "every movement has its ledger row";
    if (filed[who]) paid += 38 * kBaseUnits;
  }
  PayOut();
  EXPECT_EQ(VrtOf(p.address) + VrtOf(q.address), paid);
  EXPECT_EQ(VrtOf(Payer()), payerBefore - paid);

  // Two withdrawals of the whole balance at once: one is filed and paid.
  Credit(p, 30);
  const std::int64_t whole = Balance(p);
  auto e = Send(estimate, p.bearer);
  ASSERT_TRUE(e.ok());
  AssetWithdrawRquest rq;
  FromJson(e.data(), rq.data);
  ASSERT_EQ(rq.data.amount, std::to_string(whole));
  std::atomic<int> ok{0};
  std::thread a([&] { ok += Send(rq, p.bearer).ok(); });
  std::thread b([&] { ok += Send(rq, p.bearer).ok(); });
  a.join();
  b.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(Balance(p), 0);
  const cpp_int walletBefore = VrtOf(p.address);
  PayOut();
  EXPECT_EQ(VrtOf(p.address), walletBefore + (whole - 2) * kBaseUnits);
}

TEST_P(WithdrawalChainTest, ATransferThatFailsOnChainCreditsTheBalanceBack) {
  engine::LogCapture log;
  Player p = NewPlayer("payout-4");
  Credit(p, 25);
  // The payer's VRT goes elsewhere for this test only, so its transfer reverts on chain.
  auto snapshot = Rpc("evm_snapshot", json::array());
  ASSERT_TRUE(snapshot["result"].is_string()) << snapshot.dump();
  const cpp_int all = VrtOf(Payer());
  const std::string owner = chain_->contracts()["owner"];
  auto drain =
      Rpc("eth_sendTransaction",
          {{{"from", Payer()}, {"to", Vrt()}, {"data", "0xa9059cbb" + Word(owner) + Word(all)}}});
  ASSERT_TRUE(drain["result"].is_string()) << drain.dump();
  AwaitReceipt(drain["result"]);
  ASSERT_EQ(VrtOf(Payer()), 0);

  ASSERT_TRUE(Withdraw(p).ok());
  EXPECT_EQ(Balance(p), 0);
  PayOut();
  EXPECT_EQ(Status(p), "3") << "failed on chain";
  EXPECT_EQ(Balance(p), 25) << "credited back";
  EXPECT_EQ(VrtOf(p.address), 0);
  EXPECT_TRUE(log.Contains("failed on chain; the balance is credited back"));
  // Settled once: another pass credits nothing more.
  PayOut();
  EXPECT_EQ(Balance(p), 25);
  const json reverted = Rpc("evm_revert", json::array({snapshot["result"]}));
  EXPECT_EQ(reverted["result"], true) << reverted.dump();
}

}  // namespace
}  // namespace devserver::testing
