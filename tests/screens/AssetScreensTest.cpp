// The asset records and the withdrawal through the screens, against the reference backend and a
// real local chain (devchain/chain.mjs) whose payer account pays: the estimate, OK pressed twice
// sending one withdrawal, the menu's balance refreshed, the VRT landing in the player's wallet on
// chain, and the movements listed with their dates.
#include "backend/PlarixUtility.h"
#include "core/User.h"
#include "devserver/ChainClient.h"
#include "devserver/ShopStore.h"
#include "screens/AssetsRecordUI.h"
#include "screens/GameMainUI.h"
#include "screens/GetVRTUI.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "tests/devserver/LocalChainReads.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/wallet/ChainProcess.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

using chaintest::cpp_int;
using chaintest::kBaseUnits;
// The test's player, not one of the seed's demo rows.
const std::string kPlayer = "(SELECT id FROM users WHERE uuid <> '' ORDER BY id DESC LIMIT 1)";

// Checks the two pure text rules, with no server or chain. A row counts as a decrease only for an
// amount that reads as a negative number: "-50" does, while "0", a lone "-" and "12abc" do not.
TEST(AssetScreenRules, RecordRowsAndTheEstimateText) {
  struct Case {
    const char* amount;
    bool down;
  } cases[] = {{"-50", true}, {"0", false}, {"100", false}, {"-", false}, {"12abc", false}};
  for (const Case& c : cases) {
    PlarixApi::AssetsRecordData r;
    r.amount = c.amount;
    r.timestamp = 1'700'000'000'000;  // 2023-11-14 22:13 UTC
    const auto row = screens::AssetRecordRowOf(r);
    EXPECT_EQ(row.down, c.down) << c.amount;
    // The amount is shown as it was received, so even "12abc" becomes "12abc VRT" and no sign is
    // added to a gain.
    EXPECT_EQ(row.amountText, std::string(c.amount) + " VRT");
    EXPECT_EQ(row.timeText, PlarixApi::PlarixUtility::CovertMillisecondToDateStr(r.timestamp, "d"));
  }
  // The fields go in as amount, fee, currency, address, but the address is printed first. The
  // three escaped bytes are the UTF-8 form of a full-width colon, so a plain ":" would not match.
  EXPECT_EQ(screens::EstimateText({"99", "1", "VRT", "0xab"}),
            "EXTRACT ADDRESS: <color=#ffffff>0xab</color>\nEXTRACT AMOUNT: <color=#ffffff>99 "
            "VRT</color>\nFREE\xEF\xBC\x9A<color=#ffffff>1 VRT</color>");
}

// Runs the real screens against the reference backend and a local chain. The chain is started once
// and shared by the tests of the suite, so balances on it carry over from one test to the next;
// the RPC client is made anew in SetUp.
class AssetScreens : public ScreensWorld {
 protected:
  // Without a local node chain_ stays null, which SetUp turns into a skip. The folder has to exist
  // before the process is given it.
  static void SetUpTestSuite() {
    if (!wallettest::ChainProcess::Available()) return;
    std::filesystem::create_directories(ChainDir());
    chain_ = new wallettest::ChainProcess(ChainDir(), {});
  }
  // The process is ended before its folder is removed. Deleting a null chain_ does nothing, so
  // this also holds when no node was started.
  static void TearDownTestSuite() {
    delete chain_;
    chain_ = nullptr;
    std::filesystem::remove_all(ChainDir());
  }
  // The process id keeps test binaries running at the same time out of each other's folder.
  static std::filesystem::path ChainDir() {
    return std::filesystem::temp_directory_path() /
           ("screens-asset-chain-" + std::to_string(::getpid()));
  }

  void SetUp() override {
    if (!chain_) GTEST_SKIP() << "no local node (scripts/setup)";
    ASSERT_TRUE(chain_->ok()) << chain_->log();
    ScreensWorld::SetUp();
    // A failed ASSERT inside the base SetUp only returns from that function, so the failure has to
    // be looked for here before its results are used.
    if (HasFatalFailure()) return;
    rpc_ = std::make_unique<devserver::ChainClient>(chain_->contracts()["rpc"].get<std::string>());
    User::Instance()->SettingData().isFreeMurbo = false;
    User::Instance()->SettingData().isMoveGuide = false;
  }
  void ConfigureServer(devserver::ServerSettings& s) override {
    s.chainContracts = (ChainDir() / "contracts.json").string();
    s.payerUnlocked = true;
    s.choresIntervalMs = 0;  // the test runs the payout itself
  }

  // Waits for the balance's answer by waiting for a text other than "0", so it suits only an
  // account that holds VRT.
  GameMainUI* OpenMenu() {
    root_ = Manager();
    GameMainUI* menu = root_->Open<GameMainUI>();
    EXPECT_TRUE(StepUntil([&] { return menu->VRTText->text != "0"; }));
    return menu;
  }
  // Returns once the estimate shows, or null if the screen did not open. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value; callers assert on the result.
  GetVRTUI* OpenWithdrawal(GameMainUI* menu) {
    EXPECT_TRUE(Tap(menu->TixianBtn));
    GetVRTUI* ui = screens::ShownScreen<GetVRTUI>();
    EXPECT_TRUE(ui);
    if (ui) {
      EXPECT_TRUE(StepUntil([&] { return screens::IsShown(ui->TitleOK); }));
    }
    return ui;
  }
  cpp_int VrtOf(const std::string& account) {
    return chaintest::VrtOf(*rpc_, chain_->contracts()["VRT"], account);
  }
  // An absent child and an inactive one both give "<hidden>", which keeps them apart from a text
  // that is shown but empty.
  std::string TextOf(ScrollViewCell* cell, std::string_view child) {
    engine::GameObject* o = cell->gameObject().Find(child);
    return o && o->activeSelf() ? o->GetComponent<engine::ui::Text>()->text : "<hidden>";
  }

  // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite, not per test.
  static wallettest::ChainProcess* chain_;
  std::unique_ptr<devserver::ChainClient> rpc_;
  UIRoot* root_ = nullptr;
};

wallettest::ChainProcess* AssetScreens::chain_ = nullptr;

TEST_F(AssetScreens, AWithdrawalLandsOnChainAndTheMenuShowsTheBalanceGone) {
  // Capturing starts before the login, so the token check at the end covers the login's own log
  // lines too.
  engine::LogCapture log;
  LogIn();
  GameMainUI* menu = OpenMenu();
  ASSERT_EQ(menu->VRTText->text, "100");  // the starter grant
  const std::string payer = chain_->contracts()["payer"];
  // The payer's balance is compared as a difference, so the check does not depend on what the
  // account held at the start.
  const cpp_int payerBefore = VrtOf(payer);

  GetVRTUI* ui = OpenWithdrawal(menu);
  ASSERT_TRUE(ui);
  EXPECT_FALSE(screens::IsShown(ui->TitleNO));
  EXPECT_EQ(ui->TitleOK->GetComponent<engine::ui::Text>()->text,
            screens::EstimateText({"100", "1", "VRT", wallet_->address}));
  // The service's writes wait while the test holds them: both presses come before the answer.
  service_->WithDb([&](devserver::Db&) {
    EXPECT_TRUE(Tap(ui->OkBtn));
    EXPECT_TRUE(ui->locked());
    // The tap itself still lands; that it files nothing is shown by the count of one withdrawal
    // further down.
    EXPECT_TRUE(Tap(ui->OkBtn));
    EXPECT_TRUE(Tap(ui->BackBtn)) << "Back does nothing while locked";
    return 0;
  });
  EXPECT_TRUE(screens::ShownScreen<GetVRTUI>());
  ASSERT_TRUE(StepUntil([&] { return screens::ShownScreen<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(screens::ShownScreen<NormalTipUI>()->TipsText->text, GetVRTUI::kWithdrawFiled);
  EXPECT_FALSE(screens::IsShown(screens::ShownScreen<NormalTipUI>()->JoinBtn));
  Frames(30);
  EXPECT_FALSE(root_->FindUI<GetVRTUI>()) << "closed after the answer";
  // The balance shown stays until the new one's answer arrives.
  EXPECT_TRUE(StepUntil([&] { return menu->VRTText->text == "0"; }))
      << "the menu's balance follows the withdrawal: " << menu->VRTText->text;
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM withdrawals"), "1");

  // The backend's payout: sent, then settled on the receipt.
  service_->RunChores();
  ASSERT_TRUE(chaintest::AwaitReceipt(*rpc_, ServerText("SELECT transaction_id FROM withdrawals")));
  service_->RunChores();
  EXPECT_EQ(ServerText("SELECT status FROM withdrawals"), "2");
  // The fee is kept back from the payout: 100 leaves the game, 100 - 1 = 99 reaches the wallet,
  // and the payer loses the same 99.
  EXPECT_EQ(VrtOf(wallet_->address), 99 * kBaseUnits);
  EXPECT_EQ(VrtOf(payer), payerBefore - 99 * kBaseUnits);

  // The records: the withdrawal, then the starter grant, each with its date.
  ASSERT_TRUE(Tap(screens::ShownScreen<NormalTipUI>()->BackBtn));
  ASSERT_TRUE(Tap(menu->HistoryBtn));
  AssetsRecordUI* records = screens::ShownScreen<AssetsRecordUI>();
  ASSERT_TRUE(records);
  ASSERT_TRUE(StepUntil([&] { return records->ScrollView->Cells().size() == 2; }));
  auto cells = records->ScrollView->Cells();
  // The record shows the full 100 taken from the game balance, not the 99 paid on chain.
  EXPECT_EQ(TextOf(cells[0], "DownText"), "-100 VRT");
  EXPECT_EQ(TextOf(cells[0], "UpText"), "<hidden>");
  EXPECT_TRUE(cells[0]->gameObject().Find("DownTag")->activeSelf());
  EXPECT_FALSE(cells[0]->gameObject().Find("UpTag")->activeSelf());
  EXPECT_EQ(TextOf(cells[1], "UpText"), "100 VRT");
  EXPECT_TRUE(cells[1]->gameObject().Find("UpTag")->activeSelf());
  // The expected date comes from the newest ledger row through the same formatter, so neither the
  // time zone nor a run across midnight can upset the comparison.
  const std::string today = PlarixApi::PlarixUtility::CovertMillisecondToDateStr(
      std::stoll(ServerText("SELECT MAX(created_at) FROM "
                            "asset_ledger")),
      "d");
  EXPECT_EQ(TextOf(cells[0], "TimeText"), today);
  EXPECT_FALSE(screens::IsShown(records->NoData));
  for (const std::string& secret : {loginToken_, store_->Get("Plarix_Token").value_or("-")})
    EXPECT_FALSE(log.Contains(secret));
}

// Makes the estimate stale by adding 5 VRT on the server while the screen is open, then checks
// that OK gives the failure notice, closes the screen and leaves the server's books as they were.
TEST_F(AssetScreens, AWithdrawalTheServerRefusesClosesWithTheAbnormalNotice) {
  LogIn();
  GameMainUI* menu = OpenMenu();
  GetVRTUI* ui = OpenWithdrawal(menu);
  ASSERT_TRUE(ui);
  // The balance moves after the estimate: the withdrawal no longer matches a fresh one.
  service_->WithDb([](devserver::Db& db) {
    devserver::Transaction tx(db);
    devserver::Stmt id(db, "SELECT " + kPlayer);
    // The row has to be stepped to before its id can be read.
    id.Step();
    devserver::MoveBalance(db, id.Int(0), devserver::kVrt, 5, devserver::LedgerKind::Checkin, 0,
                           devserver::Service::SystemNowMs());
    tx.Commit();
    return 0;
  });
  ASSERT_TRUE(Tap(ui->OkBtn));
  ASSERT_TRUE(StepUntil([&] { return screens::ShownScreen<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(screens::ShownScreen<NormalTipUI>()->TipsText->text, GetVRTUI::kWithdrawFailed);
  Frames(1);
  EXPECT_FALSE(root_->FindUI<GetVRTUI>());
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM withdrawals"), "0");
  // 100 from the starter grant plus the 5 added above: the refused withdrawal took nothing.
  EXPECT_EQ(ServerText("SELECT amount FROM asset_balances WHERE user_id = " + kPlayer), "105");
}

TEST_F(AssetScreens, AnAccountWithoutMovementsShowsNoData) {
  // The grants go before the login, so the new account gets no starter VRT and its ledger stays
  // empty.
  ServerExec("DELETE FROM account_grants");
  LogIn();
  root_ = Manager();
  // Opened straight from the root: OpenMenu would wait in vain for a balance other than "0".
  AssetsRecordUI* records = root_->Open<AssetsRecordUI>();
  ASSERT_TRUE(records);
  EXPECT_FALSE(screens::IsShown(records->NoData)) << "hidden until the answer";
  ASSERT_TRUE(StepUntil([&] { return screens::IsShown(records->NoData); }));
  EXPECT_TRUE(records->ScrollView->Cells().empty());
  ASSERT_TRUE(Tap(records->BackBtn));
  EXPECT_FALSE(root_->FindUI<AssetsRecordUI>());
}

}  // namespace
}  // namespace screentest
