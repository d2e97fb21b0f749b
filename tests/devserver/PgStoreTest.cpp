// The shared store's connection and the instance around it, on the test PostgreSQL server:
// statements sent without waiting still fail their transaction, a lost connection is retried
// only while nothing of its transaction can have been kept, the configuration copies follow
// changes made on another instance, and a request waiting on the store holds no HTTP worker.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "devserver/PgCache.h"
#include "devserver/PgDb.h"
#include "tests/devserver/ServiceFixture.h"

namespace devserver {
namespace {

std::optional<std::string> Database() {
  std::string why;
  bool unavailable = false;
  auto url = pgtest::NewPostgresDatabase(why, unavailable);
  if (!url && !unavailable) ADD_FAILURE() << why;
  return url;
}

std::int64_t Count(Db& db, const char* sql) {
  Stmt s(db, sql);
  return s.Step() ? s.Int(0) : -1;
}

TEST(DevserverPgDb, AStatementSentWithoutWaitingFailsItsTransaction) {
  auto url = Database();
  if (!url) GTEST_SKIP() << "no PostgreSQL here";
  PgDb db(*url);
  db.Exec("CREATE TABLE t (k BIGINT PRIMARY KEY, v TEXT)");
  {
    Transaction tx(db);
    Stmt(db, "INSERT INTO t(k, v) VALUES(?, ?)").BindAll(1, "one").Run();
    tx.Commit();
  }
  // A taken key among unread statements: the failure comes with the next read (here the
  // commit), is marked for a retry, and undoes the statements before it.
  {
    Transaction tx(db);
    Stmt(db, "INSERT INTO t(k, v) VALUES(?, ?)").BindAll(2, "two").Run();
    Stmt(db, "INSERT INTO t(k, v) VALUES(?, ?)").BindAll(1, "again").Run();
    Stmt(db, "UPDATE t SET v = ? WHERE k = ?").BindAll("changed", 1).Run();
    try {
      tx.Commit();
      ADD_FAILURE() << "a commit after a failed statement";
    } catch (const DbError& e) {
      EXPECT_TRUE(e.retry) << e.what();
    }
  }
  // And with a read in between: the read reports it, and nothing is kept.
  {
    Transaction tx(db);
    Stmt(db, "INSERT INTO t(k, v) VALUES(?, ?)").BindAll(3, "three").Run();
    Stmt(db, "INSERT INTO t(k, v) VALUES(?, ?)").BindAll(1, "again").Run();
    EXPECT_THROW(Count(db, "SELECT COUNT(*) FROM t"), DbError);
  }
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), 1);
  Stmt v(db, "SELECT v FROM t WHERE k = 1");
  ASSERT_TRUE(v.Step());
  EXPECT_EQ(v.Text(0), "one");
}

TEST(DevserverPgDb, ReadsSentAheadAnswerTheirOwnStatements) {
  auto url = Database();
  if (!url) GTEST_SKIP() << "no PostgreSQL here";
  PgDb db(*url);
  db.Exec("CREATE TABLE t (k BIGINT PRIMARY KEY, v TEXT)");
  db.Exec("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  Transaction tx(db, Transaction::Mode::Read);
  Stmt two(db, "SELECT v FROM t WHERE k = ?");
  two.BindAll(2).Prefetch();
  {
    Stmt dropped(db, "SELECT v FROM t WHERE k = ? AND v <> ''");
    dropped.BindAll(3).Prefetch();
  }  // reset before its result came: that result must not reach the statement's next use
  Stmt count(db, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 3);
  ASSERT_TRUE(two.Step());
  EXPECT_EQ(two.Text(0), "two");
  EXPECT_FALSE(two.Step());
  Stmt again(db, "SELECT v FROM t WHERE k = ? AND v <> ''");
  again.BindAll(1);
  ASSERT_TRUE(again.Step());
  EXPECT_EQ(again.Text(0), "one");
}

// A transaction that ends without keeping anything (a read, a refused write) while one of its
// statements is still unread, and failed: the next transaction on the connection is not
// touched by that failure. Reads' ends are held back for the next round trip, as on the store
// threads' connections.
TEST(DevserverPgDb, AnUnreadFailureOfAnEndedTransactionLeavesTheNextAlone) {
  auto url = Database();
  if (!url) GTEST_SKIP() << "no PostgreSQL here";
  PgDb db(*url);
  db.DeferReadEnds(true);
  db.Exec("CREATE TABLE t (k BIGINT PRIMARY KEY)");
  db.Exec("INSERT INTO t VALUES (1)");
  for (auto mode : {Transaction::Mode::Read, Transaction::Mode::Write}) {
    for (bool failing : {false, true}) {
      {
        Transaction tx(db, mode);
        EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), 1);
        // Sent, never read: fails on the server (a division by zero, a taken key).
        if (failing && mode == Transaction::Mode::Read)
          Stmt(db, "SELECT 1 / (SELECT COUNT(*) FROM t WHERE k < 0)").Prefetch();
        if (failing && mode == Transaction::Mode::Write)
          Stmt(db, "INSERT INTO t(k) VALUES(?)").BindAll(1).Run();
      }
      Transaction next(db, mode);
      EXPECT_EQ(Count(db, "SELECT COUNT(*) + 1 FROM t"), 2)
          << (mode == Transaction::Mode::Read ? "read" : "write") << (failing ? ", failed" : "");
    }
  }
  db.Idle();
  EXPECT_EQ(Count(db, "SELECT 3"), 3);
}

TEST(DevserverPgDb, ALostConnectionIsRetriedOnlyBeforeItsCommitWentOut) {
  auto url = Database();
  if (!url) GTEST_SKIP() << "no PostgreSQL here";
  PgDb db(*url), admin(*url);
  db.Exec("CREATE TABLE t (k BIGINT PRIMARY KEY)");
  auto pid = [&] {
    Stmt s(db, "SELECT pg_backend_pid()");
    s.Step();
    return s.Int(0);
  };
  auto end = [&](std::int64_t backend) {
    Stmt(admin, "SELECT pg_terminate_backend(?)").BindAll(backend).Run();
  };
  struct Case {
    const char* what;
    bool atCommit;  // the session ends just before the commit, else before a read
    bool retry;
  } cases[] = {{"lost before a read", false, true}, {"lost at the commit", true, false}};
  for (const Case& c : cases) {
    const std::int64_t backend = pid();
    bool thrown = false, retry = false;
    try {
      Transaction tx(db);
      Stmt(db, "INSERT INTO t(k) VALUES(?)").BindAll(backend).Run();
      end(backend);
      if (!c.atCommit) Count(db, "SELECT COUNT(*) FROM t");
      tx.Commit();
    } catch (const DbError& e) {
      thrown = true;
      retry = e.retry;
    }
    EXPECT_TRUE(thrown) << c.what;
    EXPECT_EQ(retry, c.retry) << c.what;
    // The next use opens a new connection: nothing of the lost transaction is there.
    EXPECT_NE(pid(), backend) << c.what;
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM t"), 0) << c.what;
  }
}

TEST(DevserverPgDb, OnlyReadsOfConfigurationTablesAreKept) {
  struct Case {
    const char* sql;
    bool kept;
  } cases[] = {
      {"SELECT id, title FROM seasons", true},
      {"SELECT vrt_count FROM season_awards WHERE season_id = ? AND order_count = ?", true},
      {"SELECT i.title FROM shop_items i JOIN shop_prices p ON p.props_id = i.props_id", true},
      {"SELECT ss.top_score, u.wallet FROM season_scores ss JOIN users u ON u.id = ss.user_id",
       false},  // the leaderboard changes with every run
      {"SELECT id FROM seasons WHERE id NOT IN (SELECT season_id FROM season_settlements)",
       false},  // a table that is not configuration, in a subquery
      {"SELECT id FROM seasons FOR UPDATE", false},
      {"INSERT INTO seasons(id) VALUES(?) RETURNING id", false},
      {"SELECT COUNT(*) FROM (SELECT id FROM seasons) s", false},
      {"SELECT seasonsx FROM seasons_archive", false},  // a name that merely begins alike
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCache::Cacheable(c.sql), c.kept) << c.sql;
}

class DevserverPgInstances : public testing::ServiceFixture<> {
 protected:
  void SetUp() override {
    PrepareStore("devserver-pg", /*postgres=*/true);
    if (IsSkipped() || HasFatalFailure()) return;
    settings_.threads = 1;  // one HTTP worker: whatever else runs at once runs on the store's
    StartService(true);
  }
  void TearDown() override {
    second_.reset();
    ServiceFixture::TearDown();
  }
  int StartSecond() {
    second_ = std::make_unique<Service>(settings_, [this] { return now_.load(); });
    std::string error;
    EXPECT_TRUE(second_->Open(false, error)) << error;
    return second_->Start(0).value_or(0);
  }
  // A bearer token straight into the store, for a test account.
  std::string Bearer() {
    const std::string token = *RandomHex(32);
    service_->WithDb([&](Db& db) {
      Transaction tx(db);
      Stmt u(db,
             "INSERT INTO users(chain, wallet, uuid, created_at) VALUES('bsc-testnet', ?, "
             "'pg-test', 0) RETURNING id");
      u.BindAll("0x" + *RandomHex(20));
      u.Step();
      const std::int64_t id = u.Int(0);
      u.Run();
      Stmt(db,
           "INSERT INTO bearer_tokens(hash, user_id, login_time, refresh_time, expires_at) "
           "VALUES(?, ?, 0, 0, ?)")
          .BindAll(Sha256Hex(token), id, now_.load() + 3'600'000)
          .Run();
      tx.Commit();
    });
    return token;
  }
  static testing::ServiceReply Get(int port, const std::string& path, const std::string& bearer,
                                   int timeoutSeconds = 10) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(timeoutSeconds, 0);
    return testing::ReadReply(c.Get("/bogsprint/v1" + path, testing::ClientHeaders(bearer)));
  }
  std::unique_ptr<Service> second_;
};

TEST_F(DevserverPgInstances, AChangedSeasonReachesEveryInstancesAnswers) {
  const int other = StartSecond();
  ASSERT_GT(other, 0);
  const std::string bearer = Bearer();
  // Read on both, so that both keep a copy of the seasons.
  for (int port : {port_, other})
    ASSERT_EQ(Get(port, "/season:current", bearer).data().value("title", ""), "Season 2");
  Sql("UPDATE seasons SET title = 'Season Two' WHERE id = 2");
  // This instance made the change: seen at once.
  EXPECT_EQ(Get(port_, "/season:current", bearer).data().value("title", ""), "Season Two");
  // The other hears of it from the store (bounded wait).
  std::string seen;
  for (int i = 0; i < 250 && seen != "Season Two"; ++i) {
    seen = Get(other, "/season:current", bearer).data().value("title", "");
    if (seen != "Season Two") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, "Season Two");
}

TEST_F(DevserverPgInstances, ARequestWaitingOnTheStoreHoldsNoWorker) {
  const std::string bearer = Bearer();
  // The test's own session holds the account's row lock; a write that needs it waits.
  PgDb holder(settings_.dbPath);
  holder.Begin(true);
  holder.Exec("UPDATE users SET strikes = strikes WHERE uuid = 'pg-test'");
  std::thread waiting([&] {
    // An end report that does not decipher counts a strike on the locked row...
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    c.Post("/bogsprint/v1/game:end", testing::ClientHeaders(bearer), "endToken=AAAA",
           "application/x-www-form-urlencoded");
  });
  // ...while the one HTTP worker serves another request (a read: the lock does not stop it).
  const auto read = Get(port_, "/season:current", bearer, /*timeoutSeconds=*/2);
  const auto strikes = [&] {
    Stmt s(holder, "SELECT COUNT(*) FROM strikes");
    return s.Step() ? s.Int(0) : -1;
  }();
  holder.Rollback();
  waiting.join();
  EXPECT_TRUE(read.ok()) << read.raw;
  EXPECT_EQ(strikes, 0);  // the write was still waiting when the read was answered
  EXPECT_EQ(service_->WithDb([](Db& db) { return Count(db, "SELECT COUNT(*) FROM strikes"); }), 1);
}

}  // namespace
}  // namespace devserver
