// The in-game balance over loopback: its ledger, the estimate, withdrawals that must repeat a
// fresh estimate, season rewards paid once, and money moved by requests sent at once.
#include <algorithm>
#include <cctype>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "tests/devserver/ShopFixture.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;

class AssetEndpointsTest : public ShopService {
 protected:
  AssetEstimateResultData Estimate(const Player& p) {
    AssetEstimateRquest rq;
    rq.asset = "VRT";
    auto r = Send(rq, p.bearer);
    EXPECT_TRUE(r.ok()) << r.body.dump();
    AssetEstimateResultData d;
    FromJson(r.data(), d);
    return d;
  }
  Reply Withdraw(const Player& p, const AssetWithdrawRquestData& body) {
    AssetWithdrawRquest rq;
    rq.data = body;
    return Send(rq, p.bearer);
  }
  Reply Withdraw(const Player& p, const AssetEstimateResultData& e) {
    return Withdraw(p, AssetWithdrawRquestData{e.asset, e.amount, e.fee, e.wallet});
  }
  // Every ledger row of the player is a movement that kept the balance at or above zero, and
  // they add up to the balance.
  void ExpectLedgerAddsUp(const Player& p) {
    const std::string id = std::to_string(p.id);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM asset_ledger WHERE balance < 0 AND user_id = " + id), 0);
    EXPECT_EQ(Int("SELECT COALESCE(SUM(amount), 0) FROM asset_ledger WHERE user_id = " + id),
              Balance(p));
  }
};

DEVSERVER_ON_EACH_STORE(AssetEndpointsTest);

TEST_P(AssetEndpointsTest, AWithdrawalMustRepeatAFreshEstimateAndDebitsInTheSameStep) {
  engine::LogCapture log;
  Player p = NewPlayer("assets-1");
  Credit(p, 50);
  const AssetEstimateResultData e = Estimate(p);
  EXPECT_EQ(e.amount, "50");
  EXPECT_EQ(e.fee, "2");
  EXPECT_EQ(e.asset, "VRT");
  EXPECT_TRUE(SameAddress(e.wallet, p.address));

  struct Bad {
    const char* what;
    AssetWithdrawRquestData body;  // asset, amount, fee, wallet
    const char* code;
  } bad[] = {
      {"more than the balance", {"VRT", "51", "2", e.wallet}, codes::kUsed},
      {"less than the balance", {"VRT", "49", "2", e.wallet}, codes::kUsed},
      {"another fee", {"VRT", "50", "0", e.wallet}, codes::kUsed},
      {"another wallet", {"VRT", "50", "2", "0x" + std::string(40, '1')}, codes::kUsed},
      {"another asset", {"QPL", "50", "2", e.wallet}, codes::kBadInput},
      {"not a number", {"VRT", "5O", "2", e.wallet}, codes::kUsed},
  };
  for (const Bad& b : bad) {
    auto r = Withdraw(p, b.body);
    EXPECT_FALSE(r.ok()) << b.what;
    EXPECT_EQ(r.code(), b.code) << b.what;
  }
  EXPECT_EQ(Balance(p), 50);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM withdrawals"), 0);

  // The wallet as the client may write it, in other case.
  AssetEstimateResultData upper = e;
  for (std::size_t i = 2; i < upper.wallet.size(); ++i)
    upper.wallet[i] = char(std::toupper(static_cast<unsigned char>(upper.wallet[i])));
  auto ok = Withdraw(p, upper);
  ASSERT_TRUE(ok.ok()) << ok.body.dump();
  EXPECT_EQ(ok.data(), true);
  EXPECT_EQ(Balance(p), 0);
  // The same estimate again finds the balance gone.
  EXPECT_EQ(Withdraw(p, e).code(), codes::kUsed);

  auto list = Send(AssetswithdrawListRquest{}, p.bearer);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.data()["count"], 1);
  const auto& w = list.data()["list"][0];
  EXPECT_EQ(w["amount"], 50);
  EXPECT_EQ(w["fee"], 2);
  EXPECT_EQ(w["asset"], "VRT");
  EXPECT_EQ(w["chain"], "bsc-testnet");
  EXPECT_EQ(w["userId"], p.id);
  EXPECT_EQ(w["createTime"], kStart);

  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 20;
  auto records = Send(page, p.bearer);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records.data()["count"], 2);
  EXPECT_EQ(records.data()["list"][0]["amount"], "-50");
  EXPECT_EQ(records.data()["list"][0]["balance"], "0");
  EXPECT_EQ(records.data()["list"][1]["amount"], "50");
  ExpectLedgerAddsUp(p);
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_P(AssetEndpointsTest, ABalanceThatDoesNotCoverTheFeeIsNotWithdrawn) {
  Player p = NewPlayer("assets-2");
  for (std::int64_t balance : {0, 1, 2}) {
    Sql("DELETE FROM asset_balances");
    if (balance > 0) Credit(p, balance);
    auto e = Estimate(p);
    EXPECT_EQ(e.amount, std::to_string(balance));
    EXPECT_EQ(Withdraw(p, e).code(), codes::kBadInput) << balance;
    EXPECT_EQ(Balance(p), balance);
  }
  AssetEstimateRquest other;
  other.asset = "QPL";
  EXPECT_EQ(Send(other, p.bearer).code(), codes::kBadInput);
  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 101;
  EXPECT_EQ(Send(page, p.bearer).status, 400);
}

TEST_P(AssetEndpointsTest, WithdrawalsAndClaimsSentAtOnceNeverOverdraw) {
  Player p = NewPlayer("assets-3");
  constexpr int kEach = 8;
  auto sendAtOnce = [&](const AssetEstimateResultData& e, bool withClaims,
                        std::vector<std::string>& withdrawals, std::vector<std::string>& claims) {
    withdrawals.assign(kEach, "");
    claims.assign(kEach, "");
    std::vector<std::thread> threads;
    for (int i = 0; i < kEach; ++i) {
      threads.emplace_back([&, i] { withdrawals[std::size_t(i)] = Withdraw(p, e).code(); });
      if (withClaims)
        threads.emplace_back([&, i] {
          TasksDoRquest rq;
          rq.taskId = kCheckinTaskId;
          claims[std::size_t(i)] = Send(rq, p.bearer).code();
        });
    }
    for (auto& t : threads) t.join();
  };
  auto successes = [](const std::vector<std::string>& v) {
    return std::count(v.begin(), v.end(), "0");
  };
  std::vector<std::string> withdrawals;
  std::vector<std::string> claims;

  // Eight withdrawals of the whole balance at once pay once.
  Credit(p, 100);
  sendAtOnce(Estimate(p), false, withdrawals, claims);
  EXPECT_EQ(successes(withdrawals), 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM withdrawals"), 1);
  EXPECT_EQ(Balance(p), 0);

  // With claims beside them: the day is booked once, and a withdrawal either took the whole
  // balance before the claim or found its estimate outdated.
  Credit(p, 100);
  sendAtOnce(Estimate(p), true, withdrawals, claims);
  EXPECT_EQ(successes(claims), 1);
  const auto paid = successes(withdrawals);
  EXPECT_LE(paid, 1);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM withdrawals"), 1 + paid);
  EXPECT_EQ(Balance(p), paid == 1 ? 10 : 110);
  ExpectLedgerAddsUp(p);
}

TEST_P(AssetEndpointsTest, AnEndedSeasonPaysItsRewardsTableOnceWhenNoGameOfItCanStillEnd) {
  Player p = NewPlayer("assets-4");
  // Season 3 ends; the player tops it, a demo player of the seed is second.
  const std::int64_t end = kSeasonBeg + 30 * kDayMs;
  Sql("INSERT INTO season_awards(season_id, order_count, vrt_count) VALUES(3, 0, '700'), "
      "(3, 1, '70'), (3, 2, '7')");
  Sql("INSERT INTO season_scores(season_id, user_id, top_score, updated_at) VALUES(3, " +
      std::to_string(p.id) + ", 900, 1), (3, 1, 800, 1)");
  const std::string payouts = "SELECT COUNT(*) FROM season_payouts WHERE season_id = 3";
  now_ = end + settings_.gameTokenLifetimeMs - 1;
  service_->RunChores();
  EXPECT_EQ(Int(payouts), 0);
  EXPECT_EQ(Balance(p), 0);

  now_ = end + settings_.gameTokenLifetimeMs;
  service_->RunChores();
  service_->RunChores();
  EXPECT_EQ(Int(payouts), 2);
  EXPECT_EQ(Balance(p), 700);
  EXPECT_EQ(Int("SELECT amount FROM season_payouts WHERE season_id = 3 AND user_id = 1"), 70);
  // The seed's past season was paid by the same pass, once.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM season_settlements"), 2);

  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 20;
  auto records = Send(page, p.bearer);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records.data()["count"], 1);
  EXPECT_EQ(records.data()["list"][0]["amount"], "700");
  ExpectLedgerAddsUp(p);
}

}  // namespace
}  // namespace devserver::testing
