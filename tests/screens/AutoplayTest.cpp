// The whole way into and out of a ranked run, played by `endless --autoplay --headless` through
// the real screens with the finger, on a fresh account, against a local chain and the reference
// backend started here; then the backend's state is checked: one accepted run with the free
// NFT's bonus, the airdrop claimed once on the chain, the props as the run reported them, and
// the tour's sign-in and withdrawal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "devserver/AccountEndpoints.h"
#include "devserver/ChainMinter.h"
#include "devserver/Crypto.h"
#include "devserver/Plausibility.h"
#include "devserver/Service.h"
#include "tests/devserver/LocalChainReads.h"
#include "tests/screens/ChainRpc.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"

namespace {

using nlohmann::json;
using screentest::Rpc;

TEST(Autoplay, AFreshAccountPlaysTheWholeFlowThroughTheScreens) {
  if (!wallettest::ChainProcess::Available()) GTEST_SKIP() << "no local node (scripts/setup)";
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  wallettest::ChainProcess chain(dir.path(), {});
  ASSERT_TRUE(chain.ok()) << chain.log();
  const json& c = chain.contracts();
  const std::string rpc = c["rpc"], kln = c["KLN"][0];

  // The backend mints with a key of its own, made owner of the collection by the deployer.
  const std::string minterKey = *devserver::FromHex(*devserver::RandomHex(32));
  const std::string minter = *devserver::AddressOfKey(minterKey);
  ASSERT_FALSE(Rpc(rpc, "anvil_setBalance", {minter, "0xDE0B6B3A7640000"}).contains("error"));
  std::string ownerWord = minter.substr(2);
  ownerWord = std::string(64 - ownerWord.size(), '0') + ownerWord;
  ASSERT_TRUE(Rpc(rpc, "eth_sendTransaction",
                  {{{"from", c["owner"]}, {"to", kln}, {"data", "0xf2fde38b" + ownerWord}}})
                  .contains("result"));

  devserver::ServerSettings s;
  s.dbPath = (dir.path() / "server.db").string();
  s.endTokenKeyTest = *devserver::RandomHex(16);
  s.endTokenKeyProduction = *devserver::RandomHex(16);
  s.endTokenIV = *devserver::RandomHex(8);
  s.checkWallClock = false;  // the autoplay's run goes faster than real time
  // The tour's shop is paid to the deployment's payee and its withdrawal paid by its payer
  // account; the test runs the payment checks and the payout itself once the game has quit.
  s.chainContracts = (dir.path() / "contracts.json").string();
  s.payerUnlocked = true;
  s.choresIntervalMs = 0;
  devserver::Service service(s);
  std::string error;
  ASSERT_TRUE(service.Open(true, error)) << error;
  service.WithDb([&](devserver::Db& db) {
    devserver::Stmt(db, "DELETE FROM contract_addresses").Run();
    devserver::Stmt add(
        db, "INSERT INTO contract_addresses(symbol, position, address) VALUES(?, ?, ?)");
    add.BindAll("VRT", std::int64_t(0), c["VRT"].get<std::string>()).Run();
    for (const char* symbol : {"KLN", "QPL", "QPLC"}) {
      add.Reset();
      add.BindAll(symbol, std::int64_t(0), c[symbol][0].get<std::string>()).Run();
    }
    return 0;
  });
  // The running season begins with today's UTC date, so a fresh account can sign in today.
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t today = devserver::Service::SystemNowMs() / kDay * kDay;
  service.WithDb([&](devserver::Db& db) {
    devserver::Stmt(db, "UPDATE seasons SET beg_time = " + std::to_string(today) + " WHERE id = 2")
        .Run();
    return 0;
  });
  devserver::ChainMinterSettings cs;
  cs.rpc = rpc;
  cs.minterKey = minterKey;
  devserver::AccountSettings account;
  account.minter = *devserver::MakeChainMinter(cs);
  // The fresh account's wallet gets VRT to shop with from the dev node at registration.
  devserver::ChainMinterSettings node;
  node.rpc = rpc;
  node.unlocked = true;
  account.funder = *devserver::MakeStarterFunder(node, devserver::StarterHoldings{});
  devserver::SetAccountSettings(service, account);
  const int port = *service.Start(0);
  ASSERT_TRUE(httplib::Client("127.0.0.1", port).Get("/links/community"));

  const auto settings = dir.path() / "game-settings.json";
  std::ofstream(settings) << json{
      {"IsTest", true},
      {"TestServerAddress", "http://127.0.0.1:" + std::to_string(port) + "/bogsprint/v1"},
      {"EndTokenKeyTest", s.endTokenKeyTest},
      {"EndTokenKeyProduction", s.endTokenKeyProduction},
      {"EndTokenIV", s.endTokenIV},
      {"WalletRpcAddress", rpc}}.dump();
  // The game's own data goes to a folder of the drive's own; HOME points here as well.
  const std::string command = "HOME='" + dir.path().string() + "' XDG_DATA_HOME='" +
                              (dir.path() / "data").string() + "' '" ENDLESS_GAME_EXE +
                              "' --autoplay --headless --seed 7 --email fresh@example.org "
                              "--settings '" +
                              settings.string() + "' 2>'" + (dir.path() / "game.log").string() +
                              "'";
  FILE* game = popen(command.c_str(), "r");
  ASSERT_TRUE(game);
  std::vector<json> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, game)) {
    json j = json::parse(buffer, nullptr, false);
    if (j.is_object()) lines.push_back(j);
    std::fputs(buffer, stdout);  // the drive's lines, for the test's log
  }
  const int rc = pclose(game);
  std::ifstream logFile(dir.path() / "game.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)),
                        std::istreambuf_iterator<char>());
  ASSERT_FALSE(lines.empty()) << log;
  const json& summary = lines.back();
  EXPECT_EQ(rc, 0) << summary.dump() << "\n"
                   << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(summary.value("autoplay", ""), "done") << summary.dump();

  std::vector<std::string> screens;
  for (const auto& l : lines)
    if (l.contains("screen")) screens.push_back(l["screen"]);
  const std::vector<std::string> expected = {"PlarixLoginUI",
                                             "GameMainUI",
                                             "FreeMurboUI",
                                             "GuideUI",
                                             "PlayCheckUI",
                                             "EndlessGamingUI",
                                             "EndlessGameResultUI",
                                             "PlayCheckUI",
                                             "GameMainUI",
                                             "ShopUI",
                                             "GameMainUI",
                                             "RankUI",
                                             "RewardOverviewUI",
                                             "GameMainUI",
                                             "TaskUI",
                                             "GameMainUI",
                                             "AssetsRecordUI",
                                             "GameMainUI",
                                             "GetVRTUI",
                                             "GameMainUI",
                                             "SettingUI",
                                             "PlarixLoginUI"};
  EXPECT_EQ(screens, expected);
  for (const char* step :
       {"login", "claim", "guide", "menu", "start", "run", "endReport", "result", "checkAgain",
        "shop", "ranking", "tasks", "records", "withdraw", "signOut"})
    EXPECT_EQ(summary["steps"].value(step, false), true) << step;

  // The backend's side.
  auto text = [&](const std::string& sql) {
    return service.WithDb([&](devserver::Db& db) {
      devserver::Stmt q(db, sql);
      return q.Step() ? q.Text(0) : std::string("<none>");
    });
  };
  const std::string player = "(SELECT id FROM users WHERE uuid <> '' ORDER BY id DESC LIMIT 1)";
  EXPECT_EQ(text("SELECT COUNT(*) FROM runs"), "1");
  EXPECT_EQ(text("SELECT COUNT(*) FROM airdrops WHERE status = 2 AND user_id = " + player), "1");
  EXPECT_EQ(text("SELECT nft_level FROM games WHERE state = 1"), "dash");
  const auto row = service.WithDb([](devserver::Db& db) {
    devserver::Stmt q(db, "SELECT total_score, distance_score, awards_score FROM runs");
    q.Step();
    return std::array<std::int64_t, 3>{q.Int(0), q.Int(1), q.Int(2)};
  });
  EXPECT_EQ(row[0], devserver::FinalScore(0.5f, row[1], row[2])) << "the free NFT's bonus";
  EXPECT_EQ(summary.value("finalScore", std::int64_t(-1)), row[0]);
  // The bot presses no prop: the starter props stand as the run reported them.
  EXPECT_EQ(text("SELECT group_concat(props_id || ':' || amount) FROM (SELECT * FROM user_props "
                 "WHERE user_id = " +
                 player + " ORDER BY props_id)"),
            "20001:2,20002:3,20003:1");

  // The ranking leg: the place and best score it read off the ranking screen are the player's
  // on the server's board of the running season (the board's own order: best score first,
  // then the earlier one, then the older account).
  ASSERT_TRUE(summary.contains("tour")) << summary.dump();
  const std::string board =
      "SELECT ss.user_id FROM season_scores ss JOIN users u ON u.id = ss.user_id WHERE "
      "ss.season_id = (SELECT season_id FROM runs) AND u.chain = 'bsc-testnet' ORDER BY "
      "ss.top_score DESC, ss.updated_at, ss.user_id";
  const std::int64_t me = std::stoll(text("SELECT " + player));
  const std::int64_t place = service.WithDb([&](devserver::Db& db) {
    devserver::Stmt q(db, board);
    for (std::int64_t n = 1; q.Step(); ++n)
      if (q.Int(0) == me) return n;
    return std::int64_t(0);
  });
  ASSERT_GT(place, 0) << "the run is on the board";
  EXPECT_EQ(summary["tour"].value("rank", ""), std::to_string(place));
  EXPECT_EQ(summary["tour"].value("rankBest", ""), std::to_string(row[0]));

  EXPECT_EQ(log.find(s.endTokenKeyTest), std::string::npos);

  // The tour's shop leg: one item bought with VRT through the shop. The payee holds the
  // price on the chain, and once the backend has read the payment from the chain the item is
  // in the account's props.
  {
    EXPECT_EQ(summary["steps"].value("shop", false), true) << summary.dump();
    const std::string order = "(SELECT id FROM shop_orders WHERE user_id = " + player + ")";
    EXPECT_EQ(text("SELECT currency || ' ' || price || ' ' || payee FROM shop_orders WHERE id = " +
                   order),
              "VRT 30 " + c["payee"].get<std::string>());
    const json balance = Rpc(
        rpc, "eth_call",
        {{{"to", c["VRT"]},
          {"data", "0x70a08231" + std::string(24, '0') + c["payee"].get<std::string>().substr(2)}},
         "latest"});
    EXPECT_EQ(balance.value("result", ""),
              "0x000000000000000000000000000000000000000000000001a055690d9db80000")
        << "30 VRT at the payee";
    service.RunChores();
    EXPECT_EQ(text("SELECT status FROM shop_orders WHERE id = " + order), "2");
    EXPECT_EQ(text("SELECT amount FROM user_props WHERE props_id = 20001 AND user_id = " + player),
              "3")
        << "the two starter rockets and the one bought";
  }
  // The tour's account legs, afterwards: today's sign-in claimed, the whole balance (the
  // starter grant and the sign-in) withdrawn and paid on chain to the account's wallet, and
  // nothing left in the game.
  EXPECT_EQ(text("SELECT group_concat(content_index || ':' || status) FROM task_records WHERE "
                 "user_id = " +
                 player),
            "0:2");
  EXPECT_EQ(text("SELECT amount FROM asset_balances WHERE asset = 'VRT' AND user_id = " + player),
            "0");
  EXPECT_EQ(summary["tour"].value("balance", ""), "0");
  EXPECT_EQ(text("SELECT amount || '-' || fee FROM withdrawals WHERE user_id = " + player),
            "110-1");
  service.RunChores();
  devserver::ChainClient chainNode(rpc);
  ASSERT_TRUE(chaintest::AwaitReceipt(chainNode, text("SELECT transaction_id FROM withdrawals")));
  service.RunChores();
  EXPECT_EQ(text("SELECT status FROM withdrawals"), "2");
  const std::string wallet = text("SELECT wallet FROM users WHERE id = " + player);
  // On chain: the starter 100 VRT, less the shop's 30, and the withdrawal's 110 less its fee.
  EXPECT_EQ(chaintest::VrtOf(chainNode, c["VRT"], wallet),
            (100 - 30 + 109) * chaintest::kBaseUnits);
  devserver::ForgetAccountSettings(service);
}

}  // namespace
