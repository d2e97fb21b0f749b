/*
 * Runs the service inside the test process, talks to it over loopback HTTP, and checks both the
 * answers and the rows left in the store. The fixture prepares a store, opens the service on it
 * and connects a client. Its helpers then follow a player's path: sign a login, register for a
 * bearer token, start a game for a game token, encipher a run report and end the game with it.
 * Service and tests share the atomic clock now_, so for the service time passes when a test moves
 * it. The rule tests run on SQLite and again on PostgreSQL, the file and migration tests on
 * SQLite, and the two-instance test on PostgreSQL.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/protocol/Records.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "devserver/Store.h"
#include "engine/Log.h"
#include "tests/devserver/ServiceFixture.h"

namespace devserver {
namespace {

using nlohmann::json;
using testing::ClientHeaders;
using testing::kStart;
using testing::ReadReply;
// Path prefix of the test base. Requests under it need logins signed for bsc-testnet and end
// tokens under endTokenKeyTest; the production base /api/v1 has its own chain, "bsc", and its own
// key.
constexpr const char* kTest = "/bogsprint/v1";

// One player's identity. The key is kept as raw bytes, the address is derived from it, and the
// uuid is signed into every login, so the three must stay together.
struct Wallet {
  std::string key;
  std::string address;
  std::string uuid;
  // Signs a new login for the moment `now`. Chain, uuid and time are all part of what the server
  // checks: the default chain fits the test base, and a login for the production base must name
  // "bsc". The result is dereferenced at once, so the wallet needs a valid key, as NewWallet gives
  // it.
  std::string Login(std::int64_t now, const char* chain = "bsc-testnet") const {
    return *MakeLoginToken(key, chain, uuid, now);
  }
};

// One service and one client for each test, on a store of the test's own. Subclasses choose the
// store by overriding Postgres(); SetUp may call that virtual because the object is fully built by
// then.
class DevserverService : public testing::ServiceFixture<> {
 protected:
  void SetUp() override {
    PrepareStore("devserver-test", Postgres());
    // A skip or a failed ASSERT inside PrepareStore returns from that method alone. It then has
    // not set the end-token keys, and dbPath still names the SQLite file, so going on would test
    // the wrong store. gtest does not run the test body after a skip or fatal failure in SetUp.
    if (IsSkipped() || HasFatalFailure()) return;
    // Must be set before StartService, which builds the Service from settings_. With a limit of
    // two, a test can reach the block with two refused reports.
    settings_.strikesToBlock = 2;
    StartService(true);
  }
  virtual bool Postgres() const { return false; }

  // Also runs after a skipped SetUp, when both pointers are still null; resetting them is harmless
  // then. The client goes first, then the base stops the service, and last it removes the folder
  // the database lies in.
  void TearDown() override {
    client_.reset();
    ServiceFixture::TearDown();
  }

  // Hides the base method of the same name and calls it with its qualified name. The old client is
  // dropped first because each start listens on a new free port, so a client kept across a restart
  // would talk to a port nobody serves.
  void StartService(bool reset) {
    client_.reset();
    // The accounts of these tests start without the seed's starter grants, so every prop count
    // below is the tests' own.
    ServiceFixture::StartService(reset, [reset](Db& db) {
      // Only a fresh database loses its grants. On a restart without reset the rows must stay as
      // the test left them, since surviving the restart is what such a test checks.
      if (reset) db.Exec("DELETE FROM account_grants");
    });
    // A failed ASSERT in the base method returns from there only, and port_ may then be stale or
    // 0.
    if (HasFatalFailure()) return;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // A service that hangs gives a failed read after ten seconds, which ReadReply turns into
    // status 0, instead of a test run that does not end.
    client_->set_read_timeout(10, 0);
  }

  // Draws a new random key at each call, so two wallets made with the same uuid still have
  // different addresses. A test that wants to log in again as the same account must keep the
  // Wallet.
  Wallet NewWallet(const std::string& uuid) {
    Wallet w;
    w.key = *FromHex(*RandomHex(32));
    w.address = *AddressOfKey(w.key);
    w.uuid = uuid;
    return w;
  }

  // The query is appended as given, without escaping, so a caller can send malformed values on
  // purpose and must percent-encode whatever needs it. No answer at all comes back as status 0.
  Reply Get(const std::string& path, const std::string& bearer, const std::string& query = "") {
    return ReadReply(client_->Get(std::string(kTest) + path + (query.empty() ? "" : "?" + query),
                                  ClientHeaders(bearer)));
  }
  // EncodeQuery escapes the fields, so what arrives is what the test passed. Tests about unescaped
  // text must post the body themselves.
  Reply PostForm(const std::string& path, const std::string& bearer,
                 const PlarixApi::NameValueList& fields) {
    return ReadReply(client_->Post(std::string(kTest) + path, ClientHeaders(bearer),
                                   PlarixApi::EncodeQuery(fields),
                                   "application/x-www-form-urlencoded"));
  }
  // The body goes out untouched, which lets tests send broken JSON or an oversized body.
  Reply PostJson(const std::string& path, const std::string& bearer, const std::string& body) {
    return ReadReply(client_->Post(std::string(kTest) + path, ClientHeaders(bearer), body,
                                   "application/json;charset=utf-8"));
  }

  // Registers on the test base and returns the new bearer token. A refusal is recorded here with
  // its body by an EXPECT, which does not stop the test, so later failures in the same test may
  // only be its consequence.
  std::string Register(const Wallet& w) {
    auto r = PostForm("/user:register", "", {{"uuid", w.uuid}, {"token", w.Login(now_)}});
    EXPECT_TRUE(r.ok()) << r.body.dump();
    return r.body["data"].value("token", "");
  }

  // Looks the address up in the seeded store, because game start accepts no other contract: a
  // made-up one is refused as bad input.
  std::string KlnContract() {
    return service_->WithDb([](Db& db) {
      Stmt s(db, "SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
      s.Step();
      return s.Text(0);
    });
  }

  std::int64_t Count(const char* sql) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, sql);
      s.Step();
      return s.Int(0);
    });
  }

  // Starts a game with a login signed at the current clock time. Season 2 is the one running at
  // kStart. On success the reply's data is the game token, as plain text, that PlausibleRun puts
  // into the report.
  Reply StartGame(const std::string& bearer, const Wallet& w, std::int64_t seasonId = 2) {
    PlarixApi::GameStartRquestData d;
    d.seasonId = std::to_string(seasonId);
    d.wallet = w.address;
    d.murboAddress = "17";
    d.token = w.Login(now_);
    d.contractAddress = KlnContract();
    return PostJson("/game:start", bearer, PlarixApi::WriteJson(d));
  }

  // A minute after the start: every run of these tests fits in the wall-clock bound.
  Reply EndGame(const std::string& bearer, const std::string& endToken) {
    // The clock moves on every call, also when the report is refused or repeated, so minutes add
    // up over a test. Tests that post from several threads move the clock once beforehand and do
    // not call this helper there.
    now_ += 60'000;
    return PostForm("/game:end", bearer, {{"endToken", endToken}});
  }

  // Belongs to the test's main thread; the parallel tests give each thread a client of its own.
  // Rebuilt at every StartService.
  std::unique_ptr<httplib::Client> client_;
};

// The tests of the rules, on each store.
class DevserverStores : public DevserverService, public ::testing::WithParamInterface<const char*> {
 protected:
  // Compared as a string_view, since == on two const char* would compare addresses and not text.
  bool Postgres() const override { return std::string_view(GetParam()) == "postgresql"; }
};
// Names the two runs after their store, as in Store/DevserverStores.SeasonCodesAndReads/sqlite.
// gtest allows only letters, digits and underscores in these names, so a new store name has to
// keep to them.
INSTANTIATE_TEST_SUITE_P(Store, DevserverStores, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DevserverStores, RegisterRefreshAndBearerChecks) {
  // Has to exist before the first request, so that the checks at the end cover the log of the
  // whole exchange.
  engine::LogCapture log;
  Wallet w = NewWallet("player-1");
  auto r = PostForm("/user:register", "", {{"uuid", w.uuid}, {"token", w.Login(now_)}});
  ASSERT_TRUE(r.ok()) << r.body.dump();
  const json& d = r.body["data"];
  EXPECT_EQ(d["wallet"], w.address);
  // Exact equality works because the clock has not moved since kStart.
  EXPECT_EQ(d["loginTime"], kStart);
  EXPECT_EQ(d["expiresIn"], settings_.bearerLifetimeMs);
  const std::string first = d["token"];
  EXPECT_EQ(first.size(), 64u);

  // Tokens are stored hashed only.
  EXPECT_EQ(service_->WithDb([&](Db& db) {
    Stmt s(db, "SELECT COUNT(*) FROM bearer_tokens WHERE hash = ?");
    s.BindAll(Sha256Hex(first));
    s.Step();
    return s.Int(0);
  }),
            1);

  // Logging in again with the same wallet is the same account.
  std::string again = Register(w);
  // A second login issues a new token but leaves the first one valid: the refresh below still
  // succeeds with `first`.
  EXPECT_NE(again, first);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE uuid = 'player-1'"), 1);

  // One second sets the refresh time apart from the login time. The refresh keeps loginTime at
  // kStart and moves only refreshTime.
  now_ += 1000;
  auto refreshed = PostForm("/user:refreshToken", first, {});
  ASSERT_TRUE(refreshed.ok()) << refreshed.body.dump();
  const std::string second = refreshed.body["data"]["token"];
  EXPECT_EQ(refreshed.body["data"]["loginTime"], kStart);
  EXPECT_EQ(refreshed.body["data"]["refreshTime"], kStart + 1000);
  EXPECT_TRUE(Get("/season:current", second).ok());
  EXPECT_EQ(Get("/season:current", first).status, 401);  // a refresh replaces the old token

  // Every endpoint but registration wants a valid, unexpired bearer token.
  for (std::string bad : {std::string(), std::string("nope"), first}) {
    // The three bad tokens are an empty one, one the server did not issue, and one that was valid
    // until the refresh replaced it. All must look the same to the client: status 401 and the same
    // code.
    for (const char* path :
         {"/season:current", "/season:pageList", "/season:rank", "/season:userScoreDetail",
          "/season:userScoreTop", "/season:awardItem", "/configure:entrance",
          "/contractAddress:listAll", "/murboConfig:list"}) {
      auto a = Get(path, bad);
      EXPECT_EQ(a.status, 401) << path;
      EXPECT_EQ(a.code(), codes::kUnauthorized) << path;
      EXPECT_EQ(a.body["success"], false) << path;
    }
    // These bodies are bad input too, yet the answer is 401 and not 400: the bearer is checked
    // before the body is looked at.
    EXPECT_EQ(PostForm("/game:end", bad, {{"endToken", "x"}}).status, 401);
    EXPECT_EQ(PostJson("/game:start", bad, "{}").status, 401);
    EXPECT_EQ(PostForm("/user:refreshToken", bad, {}).status, 401);
  }
  // The clock now stands one full lifetime after the refresh, so `second` has run out even if the
  // refresh began a new lifetime.
  now_ += settings_.bearerLifetimeMs;
  EXPECT_EQ(Get("/season:current", second).status, 401);  // expired

  EXPECT_FALSE(log.Contains(first));
  EXPECT_FALSE(log.Contains(second));
  EXPECT_FALSE(log.Contains(w.Login(kStart)));
}

TEST_P(DevserverStores, RegisterRefusesLoginsThatDoNotProveTheWallet) {
  Wallet w = NewWallet("player-1");
  // The first three rows hold a well-formed token signed with the right key, and one thing about
  // it does not fit: the uuid sent beside it, the chain of the base, or its age, which is one
  // millisecond over loginMaxAgeMs. The last row is not a usable token at all.
  struct Case {
    const char* what;
    PlarixApi::NameValueList fields;
  } cases[] = {
      {"uuid it was not signed for", {{"uuid", "player-2"}, {"token", w.Login(now_)}}},
      {"other chain", {{"uuid", w.uuid}, {"token", w.Login(now_, "bsc")}}},
      {"stale", {{"uuid", w.uuid}, {"token", w.Login(now_ - settings_.loginMaxAgeMs - 1)}}},
      {"garbage", {{"uuid", w.uuid}, {"token", "v1:1:0x1234"}}},
  };
  for (const auto& c : cases) {
    auto r = PostForm("/user:register", "", c.fields);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.code(), codes::kForbidden) << c.what;
  }
  // Refused logins must not leave an account behind. The pattern covers both uuids tried above and
  // leaves the store's own users out of the count.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE uuid LIKE 'player-%'"), 0);
  // A missing field is a malformed request, status 400, and is told apart from a login that fails
  // its check.
  auto missing = PostForm("/user:register", "", {{"uuid", w.uuid}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.code(), codes::kBadInput);

  // Request text is bound, never spliced into SQL.
  Wallet odd = NewWallet("x');DROP_TABLE_users;--");
  Register(odd);
  // The doubled quote is SQL's way to write one quote inside a literal, so this looks for the uuid
  // exactly as it was sent.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE uuid = 'x'');DROP_TABLE_users;--'"), 1);
}

TEST_P(DevserverStores, SeasonCodesAndReads) {
  const std::string bearer = Register(NewWallet("p"));
  auto cur = Get("/season:current", bearer);
  ASSERT_TRUE(cur.ok()) << cur.body.dump();
  EXPECT_EQ(cur.body["data"]["id"], 2);
  EXPECT_EQ(cur.body["data"]["chain"], "bsc-testnet");
  EXPECT_EQ(cur.body["data"]["status"], true);

  auto pages = Get("/season:pageList", bearer, "pageStart=1&pageSize=1");
  ASSERT_TRUE(pages.ok());
  // `count` is the number of all seasons, not of those on the page, which holds one here.
  EXPECT_EQ(pages.body["data"]["count"], 2);
  ASSERT_EQ(pages.body["data"]["list"].size(), 1u);
  EXPECT_EQ(pages.body["data"]["list"][0]["id"], 2);  // newest first
  EXPECT_EQ(Get("/season:pageList", bearer, "pageStart=2&pageSize=1").body["data"]["list"][0]["id"],
            1);
  // The ranking screen asks for page 0: the first page.
  EXPECT_EQ(Get("/season:pageList", bearer, "pageStart=0&pageSize=1").body["data"]["list"][0]["id"],
            2);

  auto rank = Get("/season:rank", bearer, "seasonId=1&pageSize=2");
  ASSERT_TRUE(rank.ok());
  ASSERT_EQ(rank.body["data"].size(), 2u);
  // Equal scores are allowed next to each other, hence GE and not GT.
  EXPECT_GE(rank.body["data"][0]["topScore"], rank.body["data"][1]["topScore"]);
  auto awards = Get("/season:awardItem", bearer, "seasonId=1");
  ASSERT_TRUE(awards.ok());
  EXPECT_EQ(awards.body["data"][0]["orderCount"], 0);
  auto mine = Get("/season:userScoreDetail", bearer, "seasonId=2");
  // A player without a score gets "-" as rank, since the rank is sent as text, while the top score
  // is the number 0.
  EXPECT_EQ(mine.body["data"]["rank"], "-");
  EXPECT_EQ(Get("/season:userScoreTop", bearer, "seasonId=2").body["data"], 0);

  // Two kinds of refusal: a well-formed request for a season that does not exist gets status 200
  // with a failure code, while a value that does not parse or is out of range gets 400. The
  // escaped query reads 1' OR 1=1 once decoded and must fail as a number.
  struct Bad {
    const char* path;
    const char* query;
    int status;
    const char* code;
  } bad[] = {
      {"/season:rank", "seasonId=99&pageSize=10", 200, codes::kNotFound},
      {"/season:rank", "seasonId=2&pageSize=0", 400, codes::kBadInput},
      {"/season:rank", "seasonId=2&pageSize=ten", 400, codes::kBadInput},
      {"/season:userScoreTop", "seasonId=", 400, codes::kBadInput},
      {"/season:awardItem", "seasonId=1%27%20OR%201=1", 400, codes::kBadInput},
      {"/season:pageList", "pageStart=-1&pageSize=10", 400, codes::kBadInput},
  };
  for (const auto& b : bad) {
    auto r = Get(b.path, bearer, b.query);
    EXPECT_EQ(r.status, b.status) << b.path << "?" << b.query << " " << r.body.dump();
    EXPECT_EQ(r.code(), b.code) << b.path << "?" << b.query;
  }

  // Of overlapping seasons the latest begun runs, of two begun together the higher id; one that
  // began later but has ended does not.
  service_->WithDb([&](Db& db) {
    Stmt s(db,
           "INSERT INTO seasons(id, title, beg_time, end_time, images, create_time) "
           "VALUES(?, ?, ?, ?, '', 0)");
    const std::int64_t t = now_;
    const std::int64_t hour = 3600LL * 1000;
    // Season 5 is inserted before season 4, so a choice by insertion order, last one first, would
    // give 4 and fail.
    s.BindAll(std::int64_t(5), "later", t - hour, t + 240 * hour).Run();
    // The statement is reset before it is bound again; SQLite refuses new values on a statement
    // that has been stepped and not reset.
    s.Reset();
    s.BindAll(std::int64_t(4), "same start", t - hour, t + 240 * hour).Run();
    s.Reset();
    // Ends exactly at the current time, which shows that the end is exclusive: with end_time equal
    // to now the season is over, although it began half an hour after the other two.
    s.BindAll(std::int64_t(6), "ended", t - hour / 2, t).Run();
    return 0;
  });
  auto overlapping = Get("/season:current", bearer);
  EXPECT_EQ(overlapping.body["data"]["id"], 5) << overlapping.body.dump();
  EXPECT_EQ(overlapping.body["data"]["title"], "later");

  // After the running season ends: PG065; with only future seasons: PG064.
  now_ = kStart + 91LL * 24 * 3600 * 1000;
  // Registers again at the new time, so that an expired bearer cannot hide the season code. The
  // clock stands 91 days after kStart, past the ten days of the seasons added above as well.
  const std::string later = Register(NewWallet("q"));
  EXPECT_EQ(Get("/season:current", later).code(), PlarixApi::kCodeSeasonNotStarted2);
  service_->WithDb([&](Db& db) {
    // There is no WHERE clause, so all seasons, the ended ones included, move to begin one second
    // from now. Any season left in the past would bring back the other code.
    Stmt s(db, "UPDATE seasons SET beg_time = ?, end_time = ?");
    s.BindAll(now_ + 1000, now_ + 2000).Run();
    return 0;
  });
  EXPECT_EQ(Get("/season:current", later).code(), PlarixApi::kCodeSeasonNotStarted);
  EXPECT_EQ(Get("/season:current", later).status, 200);
}

// Answers written straight from the store carry the records' own text, byte for byte: names
// with quotes, escapes, control characters, non-ASCII and (where the store keeps it) invalid
// UTF-8 included.
TEST_P(DevserverStores, LeaderboardAndSeasonAnswersAreTheRecordsText) {
  // The expected answers are built as records, turned into text through the JSON tree and compared
  // with the raw body, because comparing parsed JSON would not see a difference in escaping or
  // member order.
  const std::string bearer = Register(NewWallet("reader"));
  // Entries 1 to 3 are used again by index as the title and images of season 2, so new names
  // belong at the end of the list.
  std::vector<std::string> names = {"0x00000000000000000000000000000000000000ab", "q\"uote\\back/",
                                    "tab\tnl\n\x01\x1f\x7f",
                                    "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8F\x83", ""};
  // 0xC3 announces a two-byte character but a plain byte follows, 0xFF occurs nowhere in UTF-8,
  // and \xE2\x82 is a three-byte character cut after two bytes.
  if (GetParam() == std::string("sqlite"))  // PostgreSQL refuses invalid UTF-8 text
    for (const char* bad : {"bad \xC3\x28 \xFF", "cut \xE2\x82"}) names.push_back(bad);
  service_->WithDb([&](Db& db) {
    Stmt u(db, "INSERT INTO users(id, chain, wallet, uuid, created_at) VALUES(?, ?, ?, ?, 0)");
    Stmt sc(db,
            "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
            "VALUES(1, ?, ?, 0)");
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Ids from 9000 up keep clear of the accounts already in the store.
      const auto id = std::int64_t(9000 + i);
      u.BindAll(id, "bsc-testnet", names[i], "u" + std::to_string(i)).Run();
      u.Reset();
      // Every third name gets 2147483647, the largest 32-bit score, and the others i * 1000. The
      // equal scores share updated_at 0 too, so ids 9000 and 9003 can only be ordered by user id,
      // the last key of the query below.
      sc.BindAll(id, std::int64_t(i % 3 == 0 ? 2147483647 : i * 1000)).Run();
      sc.Reset();
    }
    Stmt t(db, "UPDATE seasons SET title = ?, images = ? WHERE id = 2");
    t.BindAll(names[2] + names[3], names[1]).Run();
    return 0;
  });

  PlarixApi::SeasonRankResult rank;
  rank.code = "0";
  rank.msg = "ok";
  rank.success = true;
  PlarixApi::SeasonCurrentResult current;
  current.code = "0";
  current.msg = "ok";
  current.success = true;
  // Reads the expected rows in the order the leaderboard promises: highest score first, then the
  // earlier update, then the lower user id, and only players on the chain of the test base.
  service_->WithDb([&](Db& db) {
    Stmt q(db,
           "SELECT ss.top_score, u.wallet FROM season_scores ss JOIN users u ON u.id = ss.user_id "
           "WHERE ss.season_id = 1 AND u.chain = 'bsc-testnet' "
           "ORDER BY ss.top_score DESC, ss.updated_at, ss.user_id");
    while (q.Step()) rank.data.push_back({std::int32_t(q.Int(0)), q.Text(1)});
    Stmt s(db, "SELECT title, beg_time, end_time, images, create_time FROM seasons WHERE id = 2");
    s.Step();
    current.data = {2,        s.Text(0),     s.Int(1), s.Int(2), s.Text(3),
                    s.Int(4), "bsc-testnet", false,    true};
    return 0;
  });
  // Guards the comparison below: without the odd names in the list, equal texts would prove
  // little.
  ASSERT_GE(rank.data.size(), names.size());

  // The tree's text is what these answers were before they were written directly.
  auto page = Get("/season:rank", bearer, "seasonId=1&pageSize=100");
  // The page must hold all rows for this to match, so season 1 has to stay within 100 scores.
  EXPECT_EQ(page.raw, PlarixApi::Dump(PlarixApi::ToJson(rank)));
  auto cur = Get("/season:current", bearer);
  EXPECT_EQ(cur.raw, PlarixApi::Dump(PlarixApi::ToJson(current)));
  // A short page is the head of the long one.
  rank.data.resize(2);
  EXPECT_EQ(Get("/season:rank", bearer, "seasonId=1&pageSize=2").raw,
            PlarixApi::Dump(PlarixApi::ToJson(rank)));
}

TEST_P(DevserverStores, RankedRunIsScoredOnceAndRanked) {
  engine::LogCapture log;
  Wallet w = NewWallet("runner");
  const std::string bearer = Register(w);
  auto start = StartGame(bearer, w);
  ASSERT_TRUE(start.ok()) << start.body.dump();
  const std::string gameToken = start.body["data"];
  EXPECT_EQ(gameToken.size(), 64u);

  auto run = PlausibleRun(gameToken);
  const std::string endToken = EndToken(run);
  // Together with the minute EndGame adds, the report comes 85 seconds after the start, well over
  // the run's 30 seconds.
  now_ += 25'000;
  auto end = EndGame(bearer, endToken);
  ASSERT_TRUE(end.ok()) << end.body.dump();
  // The run scores (1 + 0) * (2499 + 3) = 2502.
  EXPECT_EQ(end.body["data"], 1);  // first place: the demo players have 2000 and less

  EXPECT_EQ(Get("/season:userScoreTop", bearer, "seasonId=2").body["data"], run.totalScore);
  auto rank = Get("/season:rank", bearer, "seasonId=2&pageSize=10");
  ASSERT_TRUE(rank.ok());
  EXPECT_EQ(rank.body["data"][0]["wallet"], w.address);
  EXPECT_EQ(rank.body["data"][0]["topScore"], run.totalScore);
  auto detail = Get("/season:userScoreDetail", bearer, "seasonId=2");
  // Here the rank is text, while the answer to the end report gave it as the number 1.
  EXPECT_EQ(detail.body["data"]["rank"], "1");
  EXPECT_EQ(detail.body["data"]["award"], "1000");

  // The same end report again (a client that never saw the answer) gets the same answer and
  // books nothing; another report for the spent game token is refused and changes nothing.
  auto replay = EndGame(bearer, endToken);
  EXPECT_EQ(replay.status, 200);
  // Bodies are compared whole: the repeated report comes a minute later and still must get the
  // first answer word for word.
  EXPECT_EQ(replay.body, end.body);
  // A run that would be accepted by itself: pick-up count, blocks and score all agree. What
  // remains to refuse it is the spent game token, and that is not counted as a strike.
  auto other = run;
  other.awardsCount = other.totalAwardsScore = 2;
  other.blocks = {{"005", {{"Coin", 2}}}};
  other.totalScore = FinalScore(0.0f, other.distanceScore, other.totalAwardsScore);
  auto spent = EndGame(bearer, EndToken(other));
  EXPECT_FALSE(spent.ok());
  EXPECT_EQ(spent.code(), codes::kUsed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 1);
  EXPECT_EQ(Count("SELECT strikes FROM users WHERE uuid = 'runner'"), 0);

  // A lower second run keeps the best score.
  auto second = StartGame(bearer, w);
  auto lower = PlausibleRun(second.body["data"]);
  // Scores 100 + 3 = 103, below the 2502 already held.
  lower.distance = lower.distanceScore = 100;
  lower.totalScore = FinalScore(0.0f, 100, 3);
  ASSERT_TRUE(EndGame(bearer, EndToken(lower)).ok());
  EXPECT_EQ(Get("/season:userScoreTop", bearer, "seasonId=2").body["data"], run.totalScore);
  // Both runs are booked; the season score keeps the better one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 2);

  EXPECT_FALSE(log.Contains(gameToken));
  EXPECT_FALSE(log.Contains(bearer));
  // The first 24 characters are enough to catch a token that was logged in shortened form.
  EXPECT_FALSE(log.Contains(endToken.substr(0, 24)));
}

TEST_P(DevserverStores, CheatsAreRefusedCountedAndBlock) {
  Wallet w = NewWallet("cheat");
  const std::string bearer = Register(w);

  // Implausible: a distance the speed law cannot reach in 30 s.
  auto g1 = StartGame(bearer, w);
  auto far = PlausibleRun(g1.body["data"]);
  far.distance = far.distanceScore = 90'000;
  // The score is worked out again from the new distance, so the distance is the only thing wrong
  // with the report.
  far.totalScore = FinalScore(0.0f, far.distanceScore, far.totalAwardsScore);
  auto r1 = EndGame(bearer, EndToken(far));
  EXPECT_EQ(r1.code(), PlarixApi::kCodeCheating);
  EXPECT_EQ(Count("SELECT strikes FROM users WHERE uuid = 'cheat'"), 1);
  // The same report again is the same report: the same refusal, no second strike.
  EXPECT_EQ(EndGame(bearer, EndToken(far)).body, r1.body);
  EXPECT_EQ(Count("SELECT strikes FROM users WHERE uuid = 'cheat'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 0);
  EXPECT_EQ(Count("SELECT top_score FROM season_scores WHERE user_id = "
                  "(SELECT id FROM users WHERE uuid = 'cheat')"),
            0);

  // Tampered: one byte of the cipher text flipped.
  auto g2 = StartGame(bearer, w);
  ASSERT_TRUE(g2.ok()) << g2.body.dump();
  std::string cipher = *AesCbcEncrypt(PlarixApi::WriteJson(PlausibleRun(g2.body["data"])),
                                      settings_.endTokenKeyTest, settings_.endTokenIV);
  // Byte -20 lies in the last but one 16-byte block, at offset 12. Under CBC the flip garbles that
  // whole block when deciphered and flips the same bit in byte 12 of the last block. The length
  // stays a multiple of 16, so the text still looks like a cipher text.
  cipher[cipher.size() - 20] ^= 0x40;
  auto r2 = EndGame(bearer, Base64Encode(cipher));
  EXPECT_EQ(r2.code(), PlarixApi::kCodeCheating);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM strikes"), 2);

  // Two strikes block the account (settings of this test): game start answers PU025.
  auto blocked = StartGame(bearer, w);
  EXPECT_EQ(blocked.code(), PlarixApi::kCodeAccountBlocked);
  EXPECT_EQ(blocked.status, 200);
  // Two games from the two starts above; the refused start added no row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM games"), 2);

  // An operator's block answers PU026.
  Wallet v = NewWallet("other");
  const std::string other = Register(v);
  // The value of `blocked` chooses the answer: 2 gives kCodeAccountBlocked2, while 1 gives
  // kCodeAccountBlocked.
  Sql("UPDATE users SET blocked = 2 WHERE uuid = 'other'");
  EXPECT_EQ(StartGame(other, v).code(), PlarixApi::kCodeAccountBlocked2);
}

// An end report as a client may send it: a '+' of the Base64 text sent unescaped arrives as a
// blank, and still reads. A report that names another season than its game's is a cheat.
TEST_P(DevserverStores, EndReportsReadAsSentAndKeepToTheirGamesSeason) {
  engine::LogCapture log;
  Wallet w = NewWallet("season");
  const std::string bearer = Register(w);
  auto g1 = StartGame(bearer, w);
  ASSERT_TRUE(g1.ok()) << g1.body.dump();
  auto run = PlausibleRun(g1.body["data"]);
  std::string token = EndToken(run);
  // Whether a Base64 text holds a '+' is chance, so the run time grows by a millisecond until one
  // does. At most 999 tries are made, and 30,999 ms still fits the minute added below.
  for (int i = 1; token.find('+') == std::string::npos && i < 1000; ++i) {
    run.runTime = 30'000 + i;  // another cipher text, as plausible
    token = EndToken(run);
  }
  ASSERT_NE(token.find('+'), std::string::npos);
  // Posted by hand because PostForm would escape the '+', and so the clock has to be moved here as
  // well.
  now_ += 60'000;
  auto raw = ReadReply(client_->Post(std::string(kTest) + "/game:end", ClientHeaders(bearer),
                                     "endToken=" + token, "application/x-www-form-urlencoded"));
  EXPECT_TRUE(raw.ok()) << raw.body.dump();

  auto g2 = StartGame(bearer, w);
  ASSERT_TRUE(g2.ok()) << g2.body.dump();
  auto other = PlausibleRun(g2.body["data"]);
  // The game was started for season 2; the report is otherwise a plausible run.
  other.seasonId = "1";
  EXPECT_EQ(EndGame(bearer, EndToken(other)).code(), PlarixApi::kCodeCheating);
  // The precise reason goes to the log, while the client sees only the general cheating code.
  EXPECT_TRUE(log.Contains("season differs from start"));
  EXPECT_EQ(Count("SELECT strikes FROM users WHERE uuid = 'season'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 1);
  EXPECT_FALSE(log.Contains(token));
}

TEST_P(DevserverStores, GameStartAndEndRefuseBadInputWithoutWrites) {
  Wallet w = NewWallet("p");
  Wallet stranger = NewWallet("s");
  const std::string bearer = Register(w);
  const std::string strangerBearer = Register(stranger);

  // A request that would be accepted. The field cases below change one field of a copy, and the
  // start further down sends it unchanged, which proves that the changed field was the cause of
  // each refusal.
  PlarixApi::GameStartRquestData good;
  good.seasonId = "2";
  good.wallet = w.address;
  good.murboAddress = "5";
  good.token = w.Login(now_);
  good.contractAddress = KlnContract();
  struct Case {
    const char* what;
    std::string body;
    const char* code;
  } cases[] = {
      {"not JSON", "{\"seasonId\":", codes::kBadInput},
      {"wrong type", R"({"seasonId":2})", codes::kBadInput},
      {"past season",
       [&] {
         auto d = good;
         d.seasonId = "1";
         return PlarixApi::WriteJson(d);
       }(),
       codes::kBadInput},
      {"other wallet",
       [&] {
         auto d = good;
         d.wallet = stranger.address;
         return PlarixApi::WriteJson(d);
       }(),
       codes::kForbidden},
      {"stranger's login",
       [&] {
         // A genuine login, but signed by another wallet than the one the bearer belongs to, so it
         // is forbidden and not malformed.
         auto d = good;
         d.token = stranger.Login(now_);
         return PlarixApi::WriteJson(d);
       }(),
       codes::kForbidden},
      {"not the collection",
       [&] {
         auto d = good;
         d.contractAddress = "0x1234";
         return PlarixApi::WriteJson(d);
       }(),
       codes::kBadInput},
      {"token id not a number",
       [&] {
         // Token ids are plain digits.
         auto d = good;
         d.murboAddress = "1;2";
         return PlarixApi::WriteJson(d);
       }(),
       codes::kBadInput},
  };
  for (const auto& c : cases) {
    auto r = PostJson("/game:start", bearer, c.body);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.code(), c.code) << c.what;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM games"), 0);

  // Oversized bodies are refused before any handler runs.
  auto big = PostJson("/game:start", bearer, std::string(settings_.maxBodyBytes + 1, ' '));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.code(), codes::kTooLarge);

  // Another account's game token, an unknown one and an expired one: refused, no strike.
  auto start = PostJson("/game:start", bearer, PlarixApi::WriteJson(good));
  ASSERT_TRUE(start.ok()) << start.body.dump();
  const std::string endToken = EndToken(PlausibleRun(start.body["data"]));
  // The refusal leaves the game untouched: its owner's report below is answered as expired and not
  // as used.
  EXPECT_EQ(EndGame(strangerBearer, endToken).code(), codes::kForbidden);
  EXPECT_EQ(EndGame(bearer, EndToken(PlausibleRun(std::string(64, 'a')))).code(), codes::kNotFound);
  now_ += settings_.gameTokenLifetimeMs;
  EXPECT_EQ(EndGame(bearer, endToken).code(), codes::kExpired);
  EXPECT_EQ(EndGame(bearer, endToken).code(), codes::kExpired);  // the same report, same answer
  // The expired report has spent the game token, so a different report for it gets kUsed. One unit
  // less distance is enough to make the text another report.
  auto otherReport = PlausibleRun(start.body["data"]);
  otherReport.distance -= 1;
  EXPECT_EQ(EndGame(bearer, EndToken(otherReport)).code(), codes::kUsed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM strikes"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 0);

  // Unknown endpoints and wrong methods get the envelope too.
  auto unknown = Get("/season:nothing", bearer);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["success"], false);
  EXPECT_EQ(ReadReply(client_->Get("/api/v2/season:current", ClientHeaders(bearer))).status, 404);
  // A known path asked with the wrong method gives 405, an unknown path 404.
  EXPECT_EQ(Get("/game:end", bearer).status, 405);
}

TEST_P(DevserverStores, PropsAreCheckedAndSpentAndStateSurvivesRestart) {
  Wallet w = NewWallet("p");
  const std::string bearer = Register(w);
  // The count of one holds because StartService removed the starter grants; with them the account
  // could own more helmets and the second run would pass.
  Sql("INSERT INTO user_props(user_id, props_id, amount) "
      "SELECT id, 20002, 1 FROM users WHERE uuid = 'p'");
  auto run = PlausibleRun(StartGame(bearer, w).body["data"]);
  // Used four seconds into a 30-second run; a use after the end of the run would be refused for
  // that reason instead.
  run.props = {{"20002", 4'000}};
  ASSERT_TRUE(EndGame(bearer, EndToken(run)).ok());
  EXPECT_EQ(Count("SELECT amount FROM user_props WHERE props_id = 20002"), 0);

  // The helmet is spent: a second run that uses one is refused.
  auto again = PlausibleRun(StartGame(bearer, w).body["data"]);
  again.props = {{"20002", 4'000}};
  EXPECT_EQ(EndGame(bearer, EndToken(again)).code(), PlarixApi::kCodeCheating);

  // A restart without reset keeps accounts, tokens and scores.
  StartService(false);
  // The bearer from before the restart is used again, so this checks the stored token along with
  // the score. Both starts share settings_, and with it the database.
  EXPECT_EQ(Get("/season:userScoreTop", bearer, "seasonId=2").body["data"], run.totalScore);
}

TEST_P(DevserverStores, ProductionPathUsesItsOwnKeyAndChain) {
  Wallet w = NewWallet("prod");
  // Requests to the production base are written out in this test because the helpers put kTest
  // before every path.
  auto reg = ReadReply(
      client_->Post("/api/v1/user:register",
                    PlarixApi::EncodeQuery({{"uuid", w.uuid}, {"token", w.Login(now_, "bsc")}}),
                    "application/x-www-form-urlencoded"));
  ASSERT_TRUE(reg.ok()) << reg.body.dump();
  const std::string bearer = reg.body["data"]["token"];
  auto cur = ReadReply(client_->Get("/api/v1/season:current", ClientHeaders(bearer)));
  EXPECT_EQ(cur.body["data"]["chain"], "bsc");

  PlarixApi::GameStartRquestData d;
  d.seasonId = "2";
  d.wallet = w.address;
  d.murboAddress = "1";
  d.token = w.Login(now_, "bsc");
  d.contractAddress = KlnContract();
  auto start = ReadReply(client_->Post("/api/v1/game:start", ClientHeaders(bearer),
                                       PlarixApi::WriteJson(d), "application/json"));
  ASSERT_TRUE(start.ok()) << start.body.dump();
  // An end token under the test key does not decipher on the production path.
  auto end = ReadReply(client_->Post(
      "/api/v1/game:end", ClientHeaders(bearer),
      PlarixApi::EncodeQuery({{"endToken", EndToken(PlausibleRun(start.body["data"]))}}),
      "application/x-www-form-urlencoded"));
  // A text that does not decipher counts as tampering and gets the same code as an implausible
  // run.
  EXPECT_EQ(end.code(), PlarixApi::kCodeCheating);
}

TEST_P(DevserverStores, ConfigurationEndpoints) {
  const std::string bearer = Register(NewWallet("p"));
  auto entrance = Get("/configure:entrance", bearer);
  ASSERT_TRUE(entrance.ok());
  EXPECT_EQ(entrance.body["data"]["android"]["shop"], true);
  for (const char* member : {"checkin", "ranking", "shop"})
    EXPECT_EQ(entrance.body["data"]["web"][member], true) << "web " << member;
  auto contracts = Get("/contractAddress:listAll", bearer);
  ASSERT_TRUE(contracts.ok());
  // KLN is sent as a list of addresses and VRT as a single string, so the two are checked in
  // different ways.
  EXPECT_EQ(contracts.body["data"]["KLN"].size(), 1u);
  EXPECT_TRUE(contracts.body["data"]["VRT"].is_string());
  auto config = Get("/murboConfig:list", bearer);
  ASSERT_TRUE(config.ok());
  ASSERT_EQ(config.body["data"].size(), 6u);
  // The order of the list is part of the check: the second entry has to be this one. Its
  // commission is percent text of the form CommissionBonuses reads.
  EXPECT_EQ(config.body["data"][1]["qualities"], "dash");
  EXPECT_EQ(config.body["data"][1]["commission"], "50%");
}

TEST_P(DevserverStores, EndReportsPastEightKilobytesAreRead) {
  Wallet w = NewWallet("long");
  const std::string bearer = Register(w);
  // Twenty helmets, one for each use reported below, so that the count must end at exactly 0.
  Sql("INSERT INTO user_props(user_id, props_id, amount) "
      "SELECT id, 20002, 20 FROM users WHERE uuid = 'long'");
  // A long run: 120 pick-up chunks and 20 props, as a long real run reports them.
  auto run = PlausibleRun(StartGame(bearer, w).body["data"]);
  // At a speed of 80 units per second growing by one each second, 200 seconds reach 80 * 200 + 200
  // * 200 / 2 = 36,000 units, so a distance of 20,000 needs no boost.
  run.runTime = 200'000;
  run.distance = 20'000;
  run.distanceScore = 19'999;
  run.blocks.clear();
  // Serials 1000 to 1119 are all different; a serial that came twice would make the block list
  // malformed.
  for (int i = 0; i < 120; ++i) run.blocks.push_back({std::to_string(1000 + i), {{"Coin", 1}}});
  run.awardsCount = run.totalAwardsScore = 120;
  // Uses fall at 5 s, 14 s and so on up to 5,000 + 19 * 9,000 = 176,000 ms, inside the run of
  // 200,000 ms.
  for (int i = 0; i < 20; ++i) run.props.push_back({"20002", 5'000 + i * 9'000});
  run.totalScore = FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
  const std::string body = PlarixApi::EncodeQuery({{"endToken", EndToken(run)}});
  // 8192 bytes is cpp-httplib's default limit for form bodies, so a shorter report would pass
  // without showing that the service accepts more. The upper check keeps the body under the
  // service's own limit.
  ASSERT_GT(body.size(), 8192u);
  ASSERT_LT(body.size(), settings_.maxBodyBytes);
  // Five minutes, since the single minute EndGame adds would be shorter than this run of 200
  // seconds.
  now_ += 300'000;
  auto end = ReadReply(client_->Post(std::string(kTest) + "/game:end", ClientHeaders(bearer), body,
                                     "application/x-www-form-urlencoded"));
  ASSERT_TRUE(end.ok()) << end.status << " " << end.body.dump();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 1);
  EXPECT_EQ(Count("SELECT amount FROM user_props WHERE props_id = 20002"), 0);
}

TEST_F(DevserverService, ASecondInstanceOnTheDatabaseTouchesNothing) {
  Wallet w = NewWallet("first");
  const std::string bearer = Register(w);
  ASSERT_TRUE(Get("/season:current", bearer).ok());
  // Tried with reset as well: the refusal must come before anything is wiped, or a second start
  // with reset would destroy the data of the running instance.
  for (bool reset : {false, true}) {
    Service second(settings_, [this] { return now_.load(); });
    std::string error;
    EXPECT_FALSE(second.Open(reset, error));
    EXPECT_NE(error.find("in use by another instance"), std::string::npos) << error;
  }
  // The first instance goes on with its data, in its own files.
  EXPECT_TRUE(Get("/season:current", bearer).ok());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE uuid = 'first'"), 1);
  // SQLite in write-ahead mode keeps the -wal and -shm files beside the open database. They hold
  // the same data, so all three must be closed to group and others.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const auto path = settings_.dbPath + suffix;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << path;
  }
  // Once it has stopped, the file is free again.
  service_.reset();
  client_.reset();
  // A local object, so it has closed the database before TearDown removes the folder.
  Service next(settings_, [this] { return now_.load(); });
  std::string error;
  EXPECT_TRUE(next.Open(false, error)) << error;
}

TEST_P(DevserverStores, BearerSchemeInAnyCaseAndIdsWithinRange) {
  const std::string bearer = Register(NewWallet("p"));
  // HTTP scheme names do not depend on case, and more than one blank before the token is accepted.
  for (const char* scheme : {"Bearer ", "bearer ", "BEARER ", "Bearer   "}) {
    auto r = ReadReply(
        client_->Get(std::string(kTest) + "/season:current", {{"Authorization", scheme + bearer}}));
    EXPECT_EQ(r.status, 200) << scheme;
  }
  // In turn: no token, only a blank after the scheme, another scheme with a valid token, and a
  // valid token with no blank before it.
  for (const std::string& field :
       {std::string("Bearer"), std::string("Bearer "), "Basic " + bearer, "Bearer" + bearer}) {
    auto r =
        ReadReply(client_->Get(std::string(kTest) + "/season:current", {{"Authorization", field}}));
    EXPECT_EQ(r.status, 401) << field;
  }

  // The largest 64-bit value is taken and the next one, with just as many digits, is refused, so
  // counting digits would not do and nothing may wrap around. Leading zeros are fine; signs,
  // blanks and hexadecimal are not.
  struct Id {
    const char* text;
    std::optional<std::int64_t> want;
  } ids[] = {{"2", 2},
             {"0007", 7},
             {"9223372036854775807", 9223372036854775807LL},
             {"9223372036854775808", std::nullopt},
             {"9999999999999999999", std::nullopt},
             {"99999999999999999999999", std::nullopt},
             {"", std::nullopt},
             {"-1", std::nullopt},
             {"+1", std::nullopt},
             {" 1", std::nullopt},
             {"1 ", std::nullopt},
             {"0x10", std::nullopt}};
  for (const auto& id : ids) EXPECT_EQ(ParseId(id.text), id.want) << id.text;
  // The same limit seen through an endpoint: an id too large is bad input and not an unknown
  // season.
  auto huge = Get("/season:rank", bearer, "seasonId=9999999999999999999&pageSize=10");
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(huge.code(), codes::kBadInput);
}

TEST_P(DevserverStores, BlockedAccountsEndNoGameAndFakeLongRunsAreRefused) {
  Wallet w = NewWallet("late");
  const std::string bearer = Register(w);
  auto started = StartGame(bearer, w);
  ASSERT_TRUE(started.ok());
  // Blocked after the start (strikes from another game, or an operator): the run is not booked.
  Sql("UPDATE users SET blocked = 1 WHERE uuid = 'late'");
  auto blocked = EndGame(bearer, EndToken(PlausibleRun(started.body["data"])));
  EXPECT_EQ(blocked.code(), PlarixApi::kCodeAccountBlocked);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM season_scores ss JOIN users u ON u.id = ss.user_id "
                  "WHERE u.uuid = 'late'"),
            0);

  // A day-long run reported a minute after its start: the wall clock is checked by default.
  ASSERT_TRUE(ServerSettings{}.checkWallClock);
  Wallet v = NewWallet("fast");
  const std::string other = Register(v);
  auto run = PlausibleRun(StartGame(other, v).body["data"]);
  // Exactly 24 hours is the longest run time still in range, and 1,000,000 units is far below the
  // 80 * 86,400 = 6,912,000 that the starting speed alone covers. That leaves the wall clock to
  // refuse the run.
  run.runTime = 24LL * 3600 * 1000;
  run.distance = run.distanceScore = 1'000'000;
  run.totalScore = FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
  auto fake = EndGame(other, EndToken(run));
  EXPECT_EQ(fake.code(), PlarixApi::kCodeCheating);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 0);
}

TEST_P(DevserverStores, TheTwoBasesKeepAccountsAndGamesApart) {
  Wallet w = NewWallet("both");
  const std::string testBearer = Register(w);
  auto prodReg = ReadReply(
      client_->Post("/api/v1/user:register",
                    PlarixApi::EncodeQuery({{"uuid", w.uuid}, {"token", w.Login(now_, "bsc")}}),
                    "application/x-www-form-urlencoded"));
  ASSERT_TRUE(prodReg.ok()) << prodReg.body.dump();
  const std::string prodBearer = prodReg.body["data"]["token"];
  // The same key and uuid give one account per chain, hence two rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE uuid = 'both'"), 2);
  // A bearer token works on its own base only.
  EXPECT_EQ(ReadReply(client_->Get("/api/v1/season:current", ClientHeaders(testBearer))).status,
            401);
  EXPECT_EQ(Get("/season:current", prodBearer).status, 401);

  // A game started on the test base, reported on the production base under the production key
  // by the same wallet's production account: not that account's game.
  auto started = StartGame(testBearer, w);
  ASSERT_TRUE(started.ok());
  // Enciphered under the production key so that the report can be read there. Under the test key
  // it would be refused as tampered and the ownership check would not be reached.
  const std::string prodToken =
      Base64Encode(*AesCbcEncrypt(PlarixApi::WriteJson(PlausibleRun(started.body["data"])),
                                  settings_.endTokenKeyProduction, settings_.endTokenIV));
  now_ += 60'000;
  auto cross = ReadReply(client_->Post("/api/v1/game:end", ClientHeaders(prodBearer),
                                       PlarixApi::EncodeQuery({{"endToken", prodToken}}),
                                       "application/x-www-form-urlencoded"));
  EXPECT_EQ(cross.code(), codes::kForbidden);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 0);
  // The test base's leaderboard holds the test base's players only.
  ASSERT_TRUE(EndGame(testBearer, EndToken(PlausibleRun(started.body["data"]))).ok());
  // The owner's report has just been accepted, so the refused one did not spend the game token.
  // The wallet now leads season 2 on the test base, and the production list must not show it.
  auto prodRank = ReadReply(
      client_->Get("/api/v1/season:rank?seasonId=2&pageSize=100", ClientHeaders(prodBearer)));
  ASSERT_TRUE(prodRank.ok());
  for (const auto& row : prodRank.body["data"]) EXPECT_NE(row["wallet"], w.address);
  EXPECT_EQ(Get("/season:rank", testBearer, "seasonId=2&pageSize=1").body["data"][0]["wallet"],
            w.address);
}

TEST_F(DevserverService, VersionOneDatabasesKeepTheirAccountsAndScores) {
  // The service must let go of the database before its files are removed and written anew by hand.
  service_.reset();
  client_.reset();
  std::filesystem::remove(settings_.dbPath);
  std::filesystem::remove(settings_.dbPath + "-wal");
  std::filesystem::remove(settings_.dbPath + "-shm");
  const std::string bearer(64, 'b');
  {
    // The block closes this connection before StartService opens the same file; a database still
    // in use would be refused.
    SqliteDb db(settings_.dbPath);
    ASSERT_FALSE(Migrate(db, 0));
    ASSERT_TRUE(Migrate(db, 1));
    // An end time of 9,000,000,000,000 lies far after kStart, so the season counts as running.
    db.Exec(
        "INSERT INTO seasons(id, title, beg_time, end_time, create_time) "
        "VALUES(2, 'S', 0, 9000000000000, 0)");
    // The insert names no chain. After the migration the account must belong to the test base, as
    // the reads below show.
    db.Exec("INSERT INTO users(id, wallet, uuid, created_at) VALUES(7, '0xabc', 'old', 0)");
    Stmt t(db,
           "INSERT INTO bearer_tokens(hash, user_id, login_time, refresh_time, expires_at) "
           "VALUES(?, 7, 0, 0, 9000000000000)");
    // Only the hash is stored, so the test can make up a token and use it as a bearer later.
    t.BindAll(Sha256Hex(bearer)).Run();
    db.Exec(
        "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) VALUES(2, 7, 4321, "
        "0)");
  }
  // Opening without reset is what migrates the old file.
  StartService(false);
  EXPECT_EQ(Get("/season:userScoreTop", bearer, "seasonId=2").body["data"], 4321);
  EXPECT_EQ(Get("/season:rank", bearer, "seasonId=2&pageSize=1").body["data"][0]["wallet"],
            "0xabc");
  EXPECT_EQ(Count("PRAGMA user_version"), kSchemaVersion);
}

// A version 4 database reserved a transaction hash for any order that named it; once migrated,
// only the order it paid holds it.
TEST_F(DevserverService, VersionFourDatabasesFreeTheReceiptsOfUnpaidOrders) {
  service_.reset();
  client_.reset();
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(settings_.dbPath + suffix);
  const std::string hash = "0x" + std::string(64, 'e');
  // Builds an order that names the shared transaction hash, whatever its id and status. Status 4
  // is closed unpaid and 2 is paid.
  auto order = [&](int id, int status) {
    return "INSERT INTO shop_orders(id, user_id, chain, props_id, quantity, price, currency, "
           "payee, status, create_time, update_time, receipt) VALUES(" +
           std::to_string(id) + ", 7, 'bsc-testnet', 20002, 1, '10', 'VRT', '0xp', " +
           std::to_string(status) + ", 0, 0, '" + hash + "')";
  };
  {
    SqliteDb db(settings_.dbPath);
    ASSERT_TRUE(Migrate(db, 4));
    db.Exec(
        "INSERT INTO users(id, chain, wallet, uuid, created_at) VALUES(7, 'bsc-testnet', "
        "'0xabc', 'old', 0)");
    db.Exec(order(1, 4).c_str());                         // closed unpaid, hash kept
    EXPECT_THROW(db.Exec(order(2, 1).c_str()), DbError);  // the precondition: it blocked
  }
  // The migration runs in here, with order 1 and its hash already in the table.
  StartService(false);
  EXPECT_EQ(Count("PRAGMA user_version"), kSchemaVersion);
  service_->WithDb([&](Db& db) {
    // The insert that failed at version 4 now goes through, although order 1 was there first with
    // the same hash.
    db.Exec(order(2, 1).c_str());
    db.Exec("UPDATE shop_orders SET status = 2 WHERE id = 2");
    EXPECT_THROW(db.Exec(order(3, 2).c_str()), DbError);  // one paid order per transaction
  });
}

// Many clients at once on one game token, and players writing while others read: every rule
// holds (one booking per game token, one answer per report, each player's best score).
TEST_P(DevserverStores, ParallelEndsAndReadsKeepEveryRule) {
  Wallet w = NewWallet("race");
  const std::string bearer = Register(w);
  const auto port = service_->port();
  auto started = StartGame(bearer, w);
  ASSERT_TRUE(started.ok());
  // 20 different reports for one game token, and 20 copies of one report for another.
  auto second = StartGame(bearer, w);
  ASSERT_TRUE(second.ok());
  now_ += 60'000;
  const std::string copy = EndToken(PlausibleRun(second.body["data"]));
  std::vector<std::string> reports;
  // Distances 2000 to 2019 make twenty different texts, each a plausible run, so whichever comes
  // first can be accepted.
  for (int i = 0; i < 20; ++i) {
    auto r = PlausibleRun(started.body["data"]);
    r.distance = r.distanceScore = 2000 + i;
    r.totalScore = FinalScore(0.0f, r.distanceScore, r.totalAwardsScore);
    reports.push_back(EndToken(r));
  }
  std::atomic<int> accepted{0}, used{0}, sameAnswer{0}, readsOk{0};
  std::string firstCopyAnswer;
  std::mutex answerMutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10, 0);
      auto a = ReadReply(c.Post(std::string(kTest) + "/game:end", ClientHeaders(bearer),
                                PlarixApi::EncodeQuery({{"endToken", reports[std::size_t(i)]}}),
                                "application/x-www-form-urlencoded"));
      if (a.ok()) ++accepted;
      if (a.code() == codes::kUsed) ++used;
      auto b =
          c.Post(std::string(kTest) + "/game:end", ClientHeaders(bearer),
                 PlarixApi::EncodeQuery({{"endToken", copy}}), "application/x-www-form-urlencoded");
      if (b && b->status == 200) {
        // Whichever copy is answered first sets the text the others are compared with. The mutex
        // guards that string; the counters are atomic and need no lock.
        std::lock_guard lock(answerMutex);
        if (firstCopyAnswer.empty()) firstCopyAnswer = b->body;
        if (b->body == firstCopyAnswer) ++sameAnswer;
      }
      for (int k = 0; k < 5; ++k)
        if (ReadReply(c.Get(std::string(kTest) + "/season:rank?seasonId=2&pageSize=100",
                            ClientHeaders(bearer)))
                .ok())
          ++readsOk;
    });
  }
  for (auto& t : threads) t.join();
  // One report wins and the other 19 find the token spent, in whatever order they arrive.
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(used.load(), 19);
  EXPECT_EQ(sameAnswer.load(), 20);
  // Twenty equal refusals would also count as the same answer, so the shared answer itself has to
  // be a success.
  EXPECT_EQ(json::parse(firstCopyAnswer, nullptr, false).value("success", false), true);
  // Twenty threads with five reads each.
  EXPECT_EQ(readsOk.load(), 100);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 2);
  // Losing the race or sending a report twice is not cheating.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM strikes"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM games WHERE state = 1"), 2);
}

// Players starting and ending games at once, while others read the leaderboard: each accepted
// run is booked once in the batch it was committed with, and every player's best score is the
// best of their accepted runs.
TEST_P(DevserverStores, ParallelPlayersKeepTheirBestScores) {
  constexpr int kPlayers = 8;
  constexpr int kGames = 5;
  std::vector<Wallet> wallets;
  std::vector<std::string> bearers;
  for (int p = 0; p < kPlayers; ++p) {
    wallets.push_back(NewWallet("player-" + std::to_string(p)));
    bearers.push_back(Register(wallets.back()));
  }
  const auto port = service_->port();
  // All games start first; a minute later every 30-second run below fits the wall clock.
  std::vector<std::vector<std::string>> tokens(kPlayers);
  for (int p = 0; p < kPlayers; ++p)
    for (int g = 0; g < kGames; ++g) {
      auto started = StartGame(bearers[std::size_t(p)], wallets[std::size_t(p)]);
      ASSERT_TRUE(started.ok());
      tokens[std::size_t(p)].push_back(started.body["data"]);
    }
  now_ += 60'000;
  std::vector<std::string> reports[kPlayers];
  std::int64_t best[kPlayers] = {};
  for (int p = 0; p < kPlayers; ++p)
    for (int g = 0; g < kGames; ++g) {
      auto run = PlausibleRun(tokens[std::size_t(p)][std::size_t(g)]);
      // Spreads the scores so that the best run is not simply the last. Player 0 gets distances
      // 1000, 1111, 1222, 1333 and 1037, so the fourth run is the best, with 1333 + 3 = 1336, and
      // the lower fifth must not replace it.
      run.distance = run.distanceScore = 1000 + 37 * ((p * 7 + g * 3) % 11);
      run.totalScore = FinalScore(0.0f, run.distanceScore, run.totalAwardsScore);
      best[p] = std::max(best[p], run.totalScore);
      reports[p].push_back(EndToken(run));
    }
  std::atomic<int> accepted{0}, readsOk{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPlayers; ++p)
    threads.emplace_back([&, p] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10, 0);
      // A player's reports go out one after another, while those of different players overlap.
      for (const auto& report : reports[p]) {
        auto a = ReadReply(c.Post(
            std::string(kTest) + "/game:end", ClientHeaders(bearers[std::size_t(p)]),
            PlarixApi::EncodeQuery({{"endToken", report}}), "application/x-www-form-urlencoded"));
        if (a.ok()) ++accepted;
      }
    });
  for (int r = 0; r < 4; ++r)
    threads.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10, 0);
      for (int k = 0; k < 10; ++k)
        if (ReadReply(c.Get(std::string(kTest) + "/season:rank?seasonId=2&pageSize=100",
                            ClientHeaders(bearers[0])))
                .ok())
          ++readsOk;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), kPlayers * kGames);
  // Four readers with ten reads each; reading must not fail while runs are being booked.
  EXPECT_EQ(readsOk.load(), 40);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), kPlayers * kGames);
  for (int p = 0; p < kPlayers; ++p)
    EXPECT_EQ(Get("/season:userScoreTop", bearers[std::size_t(p)], "seasonId=2").body["data"],
              best[p])
        << p;
}

// Two instances on one PostgreSQL store: whichever answers, the rules are the store's.
class DevserverTwoInstances : public DevserverService {
 protected:
  bool Postgres() const override { return true; }
  // The second service goes first: its clock reads now_ of this fixture, and the base class then
  // takes down the first service and the folder.
  void TearDown() override {
    second_.reset();
    DevserverService::TearDown();
  }
  // Opens the second instance from the same settings, hence on the same database and with the same
  // keys. It must not reset, which would wipe what the first instance serves.
  void StartSecond() {
    second_ = std::make_unique<Service>(settings_, [this] { return now_.load(); });
    std::string error;
    ASSERT_TRUE(second_->Open(false, error)) << error;
    auto port = second_->Start(0);
    ASSERT_TRUE(port);
    // Index 0 is the first instance and index 1 the second.
    ports_ = {service_->port(), *port};
  }
  // Sends a GET, or a POST to report a run when an end token is given. It makes a client for each
  // call, so threads can use it at the same time. The path may carry its own query.
  Reply On(int port, const std::string& path, const std::string& bearer,
           const std::string& endToken = "") {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    if (endToken.empty()) return ReadReply(c.Get(std::string(kTest) + path, ClientHeaders(bearer)));
    return ReadReply(c.Post(std::string(kTest) + path, ClientHeaders(bearer),
                            PlarixApi::EncodeQuery({{"endToken", endToken}}),
                            "application/x-www-form-urlencoded"));
  }
  std::unique_ptr<Service> second_;
  std::array<int, 2> ports_{};
};

TEST_F(DevserverTwoInstances, OneGameTokenStrikesAndRanksHoldAcrossInstances) {
  StartSecond();
  Wallet w = NewWallet("both");
  const std::string bearer = Register(w);  // on the first instance; the second knows it too
  ASSERT_TRUE(On(ports_[1], "/season:current", bearer).ok());

  // 20 different end reports of one game token, half on each instance, at once.
  auto started = StartGame(bearer, w);
  ASSERT_TRUE(started.ok());
  now_ += 60'000;
  std::vector<std::int64_t> scores;
  std::vector<std::string> reports;
  for (int i = 0; i < 20; ++i) {
    auto r = PlausibleRun(started.body["data"]);
    r.distance = r.distanceScore = 2000 + i;
    r.totalScore = FinalScore(0.0f, r.distanceScore, r.totalAwardsScore);
    scores.push_back(r.totalScore);
    reports.push_back(EndToken(r));
  }
  std::atomic<int> accepted{0}, used{0}, winner{-1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] {
      // Even numbers go to the first instance and odd ones to the second.
      auto a = On(ports_[std::size_t(i % 2)], "/game:end", bearer, reports[std::size_t(i)]);
      if (a.ok()) {
        ++accepted;
        winner = i;
      }
      if (a.code() == codes::kUsed) ++used;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(used.load(), 19);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM runs"), 1);
  // Without a winner the index below would be -1, so the test stops here.
  ASSERT_GE(winner.load(), 0);
  // Ranked on both instances, whichever booked it.
  for (int port : ports_)
    EXPECT_EQ(On(port, "/season:userScoreTop?seasonId=2", bearer).body["data"],
              scores[std::size_t(winner.load())]);

  // A strike on each instance blocks the account on both (two strikes block in these tests).
  auto cheat = [&](int port) {
    // The start goes to the first instance whatever the port; only the report goes to the given
    // one. In the second call the game is therefore begun on one instance and ended on the other.
    auto g = StartGame(bearer, w);
    EXPECT_TRUE(g.ok()) << g.body.dump();
    auto far = PlausibleRun(g.body["data"]);
    far.distance = far.distanceScore = 90'000;
    far.totalScore = FinalScore(0.0f, far.distanceScore, far.totalAwardsScore);
    // Moves the clock by hand, as On does not, so that the run time fits and the distance alone is
    // at fault.
    now_ += 60'000;
    return On(port, "/game:end", bearer, EndToken(far)).code();
  };
  EXPECT_EQ(cheat(ports_[0]), PlarixApi::kCodeCheating);
  EXPECT_EQ(cheat(ports_[1]), PlarixApi::kCodeCheating);
  EXPECT_EQ(StartGame(bearer, w).code(), PlarixApi::kCodeAccountBlocked);
  // The strikes given by the two instances add up in one row of the shared store.
  EXPECT_EQ(Count("SELECT strikes FROM users WHERE uuid = 'both'"), 2);
}

}  // namespace
}  // namespace devserver
