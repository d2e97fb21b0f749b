// The account endpoints over real HTTP on loopback: starter grants, balances, props, and the
// once-only free NFT claim with its mint and its level reaching the run check.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "backend/protocol/Records.h"
#include "devserver/AccountEndpoints.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "devserver/ShopStore.h"
#include "engine/Log.h"
#include "tests/devserver/ServiceFixture.h"

namespace devserver {
namespace {

using nlohmann::json;
using testing::ClientHeaders;
using testing::ReadReply;
constexpr const char* kTest = "/bogsprint/v1";

struct Mint {
  std::string wallet;
  std::string level;
};

class AccountEndpoints : public testing::ServiceFixture<> {
 protected:
  void SetUp() override {
    PrepareStore("account-test", false);
    if (HasFatalFailure()) return;
    settings_.checkWallClock = false;  // the runs are reported at once
    Start(true);
  }
  void TearDown() override {
    Stop();
    ServiceFixture::TearDown();
  }
  void Start(bool reset) {
    StartService(reset);
    if (HasFatalFailure()) return;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(10, 0);
  }
  void Stop() {
    client_.reset();
    if (service_) ForgetAccountSettings(*service_);
    service_.reset();
  }

  // A minter that hands out token ids 1, 2, ... of a fixed collection, or refuses.
  // The minter runs inside the request, under the service's database lock, so it must not read
  // the database itself: the collection is looked up here.
  void UseMinter(bool works) {
    AccountSettings s;
    const std::string kln = Kln();
    s.airdropImage = "http://127.0.0.1:1/nft/dash.png";
    s.minter = [this, works, kln](const std::string& wallet, const std::string& collection,
                                  const std::string& level,
                                  std::string& error) -> std::optional<MintedNft> {
      EXPECT_EQ(collection, kln);
      // The attempt is recorded before the refusal, so mints_ counts calls to the minter and not
      // successes. Ids follow that count: after one refused call, the next successful mint gets id
      // 2.
      mints_.push_back({wallet, level});
      if (!works) {
        error = "node refused";
        return std::nullopt;
      }
      return MintedNft{kln, std::to_string(mints_.size())};
    };
    SetAccountSettings(*service_, s);
  }

  Reply Get(const std::string& path, const std::string& bearer) {
    return ReadReply(client_->Get(std::string(kTest) + path, ClientHeaders(bearer)));
  }
  Reply Post(const std::string& path, const std::string& bearer, const std::string& body = "",
             const char* type = "application/x-www-form-urlencoded") {
    return ReadReply(client_->Post(std::string(kTest) + path, ClientHeaders(bearer), body, type));
  }

  struct Player {
    std::string key, address, uuid, bearer;
    // Makes a new login token from the player's key at the given time. Registration and game start
    // both take such a token, apart from the bearer that goes into the header.
    std::string Login(std::int64_t now) const {
      return *MakeLoginToken(key, "bsc-testnet", uuid, now);
    }
  };
  // Creates a random key, derives the wallet address from it and registers both under the uuid.
  // The request goes out with an empty bearer because the account has none yet; the one in the
  // reply is used from then on. Failures are reported with EXPECT because ASSERT can't be used in
  // a function that returns a value.
  Player NewPlayer(const std::string& uuid) {
    Player p;
    p.key = *FromHex(*RandomHex(32));
    p.address = *AddressOfKey(p.key);
    p.uuid = uuid;
    auto r = Post("/user:register", "",
                  PlarixApi::EncodeQuery({{"uuid", uuid}, {"token", p.Login(now_)}}));
    EXPECT_TRUE(r.ok()) << r.body.dump();
    p.bearer = r.body["data"].value("token", "");
    return p;
  }

  std::string Kln() {
    return service_->WithDb([](Db& db) {
      Stmt s(db, "SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
      s.Step();
      return s.Text(0);
    });
  }
  // A game with the player's first minted NFT.
  Reply StartGame(const Player& p) {
    PlarixApi::GameStartRquestData d;
    d.seasonId = "2";
    d.wallet = p.address;
    d.murboAddress = "1";
    d.token = p.Login(now_);
    d.contractAddress = Kln();
    return Post("/game:start", p.bearer, PlarixApi::WriteJson(d), "application/json");
  }
  std::string Text(const std::string& sql) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, sql);
      return s.Step() ? s.Text(0) : std::string("<none>");
    });
  }

  // Maps each props id to its amount so that tests can compare without regard to order. A repeated
  // id would collapse into one entry, which is why the starter test checks the reply's count as
  // well.
  static std::map<int, int> Props(const Reply& r) {
    std::map<int, int> out;
    for (const auto& p : r.body["data"]["list"]) out[p["propsId"]] = p["amount"];
    return out;
  }

  std::unique_ptr<httplib::Client> client_;
  std::vector<Mint> mints_;
};

TEST_F(AccountEndpoints, NewAccountGetsTheStarterGrantsOnce) {
  Player p = NewPlayer("starter");
  auto balance = Get("/assets:balance", p.bearer);
  ASSERT_TRUE(balance.ok()) << balance.body.dump();
  ASSERT_EQ(balance.body["data"].size(), 1u);
  EXPECT_EQ(balance.body["data"][0]["asset"], "VRT");
  EXPECT_EQ(balance.body["data"][0]["balance"], "100");

  auto props = Get("/props/user:list", p.bearer);
  ASSERT_TRUE(props.ok()) << props.body.dump();
  EXPECT_EQ(Props(props), (std::map<int, int>{{20001, 2}, {20002, 3}, {20003, 1}}));
  EXPECT_EQ(props.body["data"]["count"], 3);

  // Seeing the account again grants nothing more, also across a restart.
  EXPECT_EQ(Props(Get("/props/user:list", p.bearer)), Props(props));
  Stop();
  Start(false);
  EXPECT_EQ(Props(Get("/props/user:list", p.bearer)), Props(props));
  EXPECT_EQ(Get("/assets:balance", p.bearer).body["data"][0]["balance"], "100");

  // Each account has its own.
  Player other = NewPlayer("other");
  // The grants come with the login, so only the first account's prop is spent here.
  Sql("UPDATE user_props SET amount = 0 WHERE props_id = 20003 AND user_id = "
      "(SELECT id FROM users WHERE uuid = 'starter')");
  Props(Get("/props/user:list", other.bearer));
  EXPECT_EQ(Props(Get("/props/user:list", p.bearer)).count(20003), 0u);  // spent: not listed
  EXPECT_EQ(Props(Get("/props/user:list", other.bearer)).at(20003), 1);
}

// The starter grant is money like any other: one balance, with its ledger row, that the
// tasks, the shop and withdrawals move too.
TEST_F(AccountEndpoints, StarterGrantIsInTheOneInGameBalance) {
  Player p = NewPlayer("ledger");
  const std::string user = "(SELECT id FROM users WHERE uuid = 'ledger')";
  EXPECT_EQ(Text("SELECT amount FROM asset_balances WHERE asset = 'VRT' AND user_id = " + user),
            "100");
  // Joining the columns checks kind, amount and resulting balance in one comparison. The count of
  // 1 below shows that there is no second row.
  EXPECT_EQ(Text("SELECT kind || ' ' || amount || ' ' || balance FROM asset_ledger WHERE "
                 "user_id = " +
                 user),
            "starter-grant 100 100");
  auto record = Get("/asset:record?pageStart=1&pageSize=10", p.bearer);
  ASSERT_TRUE(record.ok()) << record.body.dump();
  EXPECT_EQ(record.body["data"]["count"], 1);

  // A credit of another kind lands in the same balance the account endpoint reads.
  service_->WithDb([&](Db& db) {
    Transaction tx(db);
    Stmt id(db, "SELECT id FROM users WHERE uuid = 'ledger'");
    EXPECT_TRUE(id.Step());
    // MoveBalance returns the new balance: the starter 100 plus 10 gives 110. The change takes
    // effect for the endpoint only once the transaction is committed.
    EXPECT_EQ(MoveBalance(db, id.Int(0), kVrt, 10, LedgerKind::Checkin, 0, now_), 110);
    tx.Commit();
    return 0;
  });
  EXPECT_EQ(Get("/assets:balance", p.bearer).body["data"][0]["balance"], "110");

  // Logging in again grants nothing more.
  auto again = Post("/user:register", "",
                    PlarixApi::EncodeQuery({{"uuid", p.uuid}, {"token", p.Login(now_)}}));
  ASSERT_TRUE(again.ok()) << again.body.dump();
  EXPECT_EQ(Get("/assets:balance", p.bearer).body["data"][0]["balance"], "110");
  // The two rows are the starter grant and the check-in credit; another grant at login would make
  // it three.
  EXPECT_EQ(Text("SELECT COUNT(*) FROM asset_ledger WHERE user_id = " + user), "2");
}

TEST_F(AccountEndpoints, EndpointsNeedTheBearer) {
  for (const char* path : {"/assets:balance", "/asset:queryAirDropStatus", "/props/user:list"})
    EXPECT_EQ(Get(path, "not-a-token").status, 401) << path;
  EXPECT_EQ(Post("/asset:receiveMurbo", "").status, 401);
  // The bearer is invalid here too, yet the answer is 405 and not 401, so the method is checked
  // before the login.
  EXPECT_EQ(Get("/asset:receiveMurbo", "x").status, 405);  // a post only
}

TEST_F(AccountEndpoints, FreeNftIsMintedOnceAndItsLevelReachesTheGame) {
  engine::LogCapture log;
  UseMinter(true);
  Player p = NewPlayer("air");
  auto status = Get("/asset:queryAirDropStatus", p.bearer);
  ASSERT_TRUE(status.ok()) << status.body.dump();
  EXPECT_EQ(status.body["data"]["status"], 1);
  EXPECT_EQ(status.body["data"]["image"], "http://127.0.0.1:1/nft/dash.png");

  auto claim = Post("/asset:receiveMurbo", p.bearer);
  ASSERT_TRUE(claim.ok()) << claim.body.dump();
  ASSERT_EQ(mints_.size(), 1u);
  EXPECT_EQ(mints_[0].wallet, p.address);
  EXPECT_EQ(mints_[0].level, "dash");
  EXPECT_EQ(Get("/asset:queryAirDropStatus", p.bearer).body["data"]["status"], 2);
  EXPECT_EQ(Text("SELECT level FROM nfts WHERE token_id = '1'"), "dash");

  // Claimed once: a second claim is refused without a second mint.
  auto again = Post("/asset:receiveMurbo", p.bearer);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.code(), "PC409");
  EXPECT_EQ(mints_.size(), 1u);

  // The game start with the minted NFT records its level, which the run check's bonus uses.
  ASSERT_TRUE(StartGame(p).ok());
  EXPECT_EQ(Text("SELECT nft_level FROM games"), "dash");
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_F(AccountEndpoints, FailedOrImpossibleMintLeavesTheOfferWaiting) {
  Player p = NewPlayer("nochain");
  // No chain configured: a clear refusal, the offer stays.
  auto none = Post("/asset:receiveMurbo", p.bearer);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.code(), "PC503");
  EXPECT_EQ(Get("/asset:queryAirDropStatus", p.bearer).body["data"]["status"], 1);

  UseMinter(false);
  auto refused = Post("/asset:receiveMurbo", p.bearer);
  EXPECT_EQ(refused.code(), "PC502");
  // One entry means that the service did ask the minter and didn't try again by itself after the
  // refusal.
  EXPECT_EQ(mints_.size(), 1u);
  EXPECT_EQ(Get("/asset:queryAirDropStatus", p.bearer).body["data"]["status"], 1);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM nfts WHERE level = 'dash'"), "0");

  // Replaces the refusing minter, and the same player's claim now goes through, so the earlier
  // failures used up nothing.
  UseMinter(true);
  EXPECT_TRUE(Post("/asset:receiveMurbo", p.bearer).ok());
  EXPECT_EQ(Get("/asset:queryAirDropStatus", p.bearer).body["data"]["status"], 2);
}

TEST_F(AccountEndpoints, GrantedPropsAreSpentByTheRun) {
  UseMinter(true);
  Player p = NewPlayer("spender");
  ASSERT_TRUE(Post("/asset:receiveMurbo", p.bearer).ok());
  auto start = StartGame(p);
  ASSERT_TRUE(start.ok()) << start.body.dump();

  auto r = PlausibleRun(start.body["data"], 0.5f);  // the minted dash NFT's bonus
  r.props = {{"20002", 4'000}};
  auto end = Post("/game:end", p.bearer, PlarixApi::EncodeQuery({{"endToken", EndToken(r)}}));
  ASSERT_TRUE(end.ok()) << end.body.dump();
  EXPECT_EQ(Props(Get("/props/user:list", p.bearer)).at(20002), 2);
  EXPECT_EQ(Text("SELECT top_score FROM season_scores ss JOIN users u ON u.id = ss.user_id "
                 "WHERE u.uuid = 'spender'"),
            std::to_string(r.totalScore));
}

// The game's default community and marketplace links open these pages of a local backend.
TEST_F(AccountEndpoints, LinkPagesAreServedOutsideTheApi) {
  for (const char* path :
       {"/links/community", "/links/collection-a", "/links/collection-b", "/links/market"}) {
    // Called on the client directly, without the API base path or a bearer, as a browser would
    // open the page.
    auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_TRUE(r->get_header_value("Content-Type").starts_with("text/html")) << path;
    EXPECT_NE(r->body.find("<h1>"), std::string::npos) << path;
  }
  // Only those names, only outside the base paths, only for reading.
  EXPECT_EQ(client_->Get("/links/other")->status, 404);
  EXPECT_EQ(client_->Get(std::string(kTest) + "/links/community")->status, 404);
  EXPECT_EQ(client_->Post("/links/community", "", "text/plain")->status, 404);
}

}  // namespace
}  // namespace devserver
