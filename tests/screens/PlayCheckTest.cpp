// The pre-run check in the run scene against the reference backend: which NFTs are listed and
// in which order, the start exchange that hands a run record to the world and opens the HUD,
// and the refusals with their messages.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/User.h"
#include "engine/Browser.h"
#include "run/EndlessGame.h"
#include "run/EndlessGamingUI.h"
#include "screens/GameMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/ScreenParts.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"

namespace screentest {
namespace {

using PlarixApi::Plarix;

// Each test sets the wallet's NFTs with Holdings and then calls Enter, which loads the run scene,
// presses Start on the menu and returns the pre-run check with its loading sign off. Holdings has
// to come first, because the check lists what the wallet answers while it opens. SetUp logs in and
// loads the contract addresses from the backend, since the check lists only NFTs of a known
// collection and the tests build theirs from kln_. From there the tests confirm, get refused or
// leave, and compare the screen with the rows in the server's games table.
class PlayCheck : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    LogIn();
    bool listed = false;
    Plarix::Instance()->Rquest<PlarixApi::ContractAddressListResult>(
        PlarixApi::ContractAddressListRquest{},
        [&](std::shared_ptr<PlarixApi::ContractAddressListResult> r) {
          // A failed ASSERT returns from this callback only. listed then stays false, so the wait
          // below fails and stops SetUp.
          ASSERT_TRUE(Plarix::isSuccess(r));
          Plarix::AddContractAddresses(r->data);
          listed = true;
        });
    ASSERT_TRUE(StepUntil([&] { return listed; }));
    ASSERT_FALSE(Plarix::KLNAddress.empty());
    kln_ = Plarix::KLNAddress.front();
  }

  static nlohmann::json Nft(const std::string& address, const std::string& id,
                            const std::string& level) {
    // The level sits among the attributes, as a trait, and is what the order and the bonus are
    // taken from. The empty image means there is no picture to download.
    return {{"address", address},
            {"tokenId", id},
            {"name", "Runner #" + id},
            {"image", ""},
            {"data", {{"attributes", {{{"trait_type", "level"}, {"value", level}}}}}}};
  }
  void Holdings(const std::vector<nlohmann::json>& nfts) {
    nlohmann::json j = {
        {"id", "1"},
        {"result", {{"native", "0"}, {"nfts", nfts}, {"tokens", nlohmann::json::array()}}},
        {"chainId", 97}};
    wallet_->holdings = j.dump();
  }
  static std::string Upper(std::string s) {
    // Starts at 2 to keep the 0x prefix: 0xab becomes 0xAB, the same address in another spelling.
    for (std::size_t i = 2; i < s.size(); ++i) s[i] = char(std::toupper(s[i]));
    return s;
  }

  // The run scene with its menu, then Start: the pre-run check with its list filled.
  PlayCheckUI* Enter() {
    // Not a new installation: no offer or guide comes over the menu.
    User::Instance()->SettingData().isFreeMurbo = false;
    User::Instance()->SettingData().isMoveGuide = false;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // missing screen is reported as nullptr instead, so callers must check the result.
    EXPECT_TRUE(world_->LoadScene("EndLess"));
    GameMainUI* menu = nullptr;
    // The menu is looked up again on each step, as it appears only some frames after the scene is
    // loaded.
    EXPECT_TRUE(StepUntil([&] {
      menu = UIRoot::Instance()->FindUI<GameMainUI>();
      return menu && menu->gameObject().activeInHierarchy();
    }));
    if (!menu) return nullptr;
    EXPECT_TRUE(Tap(menu->StartBtn));
    PlayCheckUI* check = UIRoot::Instance()->FindUI<PlayCheckUI>();
    EXPECT_TRUE(check);
    if (!check) return nullptr;
    // The loading sign goes off when the list is ready; reading the panels or cells sooner could
    // show an unfinished state.
    EXPECT_TRUE(StepUntil([&] { return !check->loading->gameObject().activeSelf(); }));
    return check;
  }
  // The child must exist and carry a Text: neither lookup is checked for null.
  static std::string CellText(ScrollViewCell* cell, const char* child) {
    return cell->gameObject().Find(child)->GetComponent<engine::ui::Text>()->text;
  }
  static bool Tagged(ScrollViewCell* cell) {
    return cell->gameObject().Find("SelectTag")->activeSelf();
  }
  NormalTipUI* Tip() { return UIRoot::Instance()->FindUI<NormalTipUI>(); }

  std::string kln_;
};

TEST_F(PlayCheck, ListsTheCollectionBestFirstAndStartsARankedRun) {
  // The holdings are out of order on purpose, and the first address is in upper case: it must
  // still match the collection, while the epic of a foreign contract must not appear. What remains
  // is listed as 6 (rare, 300%) and then 5 (dash, 50%).
  Holdings({Nft(Upper(kln_), "5", "dash"),
            Nft("0x1111111111111111111111111111111111111111", "8", "epic"),
            Nft(kln_, "6", "rare")});
  // Held in an optional so the capture can be ended by reset() before the second one starts
  // further down.
  std::optional<engine::LogCapture> listing(std::in_place);
  PlayCheckUI* check = Enter();
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->OkPanel->activeSelf());
  EXPECT_FALSE(check->NoPanel->activeSelf());
  auto cells = check->ScrollView->Cells();
  ASSERT_EQ(cells.size(), 2u) << "the other collection is not listed";
  EXPECT_EQ(CellText(cells[0], "NameText"), "Runner #6");
  EXPECT_EQ(CellText(cells[0], "DisText"), "300% BOUUS ADDED TO FINAL SCORE");
  EXPECT_EQ(CellText(cells[1], "DisText"), "50% BOUUS ADDED TO FINAL SCORE");
  // Without pictures of their own (no address), each shows its own card and badge at once,
  // and nothing is asked for or logged as failed.
  EXPECT_EQ(CellText(cells[0], "Badge/BadgeText"), "#6");
  EXPECT_EQ(CellText(cells[1], "Badge/BadgeText"), "#5");
  auto icon = [](ScrollViewCell* cell) { return cell->gameObject().Find("Icon"); };
  EXPECT_NE(icon(cells[0])->GetComponent<engine::ui::Image>()->spritePath,
            icon(cells[1])->GetComponent<engine::ui::Image>()->spritePath);
  EXPECT_TRUE(icon(cells[0])->activeSelf() && icon(cells[1])->activeSelf());
  for (const auto& line : listing->lines())
    EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
  listing.reset();
  // The selection mark is checked only after a further frame, not together with the cells' texts.
  Frames(1);
  EXPECT_TRUE(Tagged(cells[0])) << "the best one is preselected";
  EXPECT_FALSE(Tagged(cells[1]));

  // Picks the lesser NFT, so that token 5 in the run data and in the games table proves the
  // player's choice was sent and not the preselected 6.
  ASSERT_TRUE(Tap(&cells[1]->gameObject()));
  EXPECT_EQ(check->selected()->tokenId, "5");
  EXPECT_TRUE(Tagged(cells[1]));
  EXPECT_FALSE(Tagged(cells[0]));

  // The fixture's build is a test build, which logs every answer: the game start's too.
  ASSERT_TRUE(PlarixApi::PlarixNet::IsTest());
  engine::LogCapture log;
  ASSERT_TRUE(Tap(check->ValiDateBtn));
  EXPECT_TRUE(check->locked());
  // Called directly, so it is the lock inside the exchange that is tested and not just the button.
  // The single row in games below confirms it.
  check->StartExchange();  // a second confirm while locked
  // The HUD opens at the end of the exchange, so the run data can be read from the world once it
  // is there.
  ASSERT_TRUE(StepUntil([&] { return UIRoot::Instance()->FindUI<EndlessGamingUI>() != nullptr; }));
  auto* game = dynamic_cast<EndlessGame*>(GameWorld::Instance());
  ASSERT_TRUE(game);
  auto data = game->GetRunTimeData<EndlessGameRunTimeData>();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->seasonId, std::optional<std::string>("2"));
  // With value_or a missing token fails in the same way as an empty one.
  EXPECT_FALSE(data->gameToken.value_or("").empty());
  // Needed for the next check to mean anything: without the answer in the log, the token would be
  // absent whether masked or not.
  EXPECT_TRUE(log.Contains("/game:start\n")) << "the answer's line is there";
  EXPECT_FALSE(log.Contains(*data->gameToken)) << "the game token is masked:\n" << log.Text();
  ASSERT_TRUE(data->nft);
  EXPECT_EQ(data->nft->tokenId, "5");
  // The starter grants of a new account.
  EXPECT_EQ(data->PropsMap, (std::map<int32_t, int32_t>{{20001, 2}, {20002, 3}, {20003, 1}}));
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM games"), "1") << "one game start for two confirms";
  EXPECT_EQ(ServerText("SELECT nft_token_id FROM games"), "5");
  Frames(1);
  EXPECT_FALSE(UIRoot::Instance()->FindUI<PlayCheckUI>()) << "the check closed";
}

TEST_F(PlayCheck, RefusalsShowTheirMessageAndLeaveTheCheckUsable) {
  Holdings({Nft(kln_, "6", "rare")});
  // Each statement changes the database beneath a check that is already open, so the refusal has
  // to come from the server at the start request and not from the listing.
  const struct {
    const char* why;
    const char* sql;
    std::string_view message;
    bool join;
  } cases[] = {
      {"season ended", "UPDATE seasons SET end_time = beg_time + 1", NormalTipUI::kSeasonNotStarted,
       true},
      {"no season yet", "UPDATE seasons SET beg_time = 9000000000000, end_time = 9100000000000",
       NormalTipUI::kSeasonNotStarted, true},
      {"blocked", "UPDATE users SET blocked = 1", NormalTipUI::kAccountBlocked, true},
      {"blocked by an operator", "UPDATE users SET blocked = 2", NormalTipUI::kAccountBlocked,
       true},
  };
  // One check serves all four cases, so every case after the first also proves that the refusal
  // before it left the screen working.
  PlayCheckUI* check = Enter();
  ASSERT_TRUE(check);
  using Row = std::array<std::int64_t, 3>;
  // Read before the first case, since the season updates have no WHERE and overwrite every row.
  const auto seasons = service_->WithDb([](devserver::Db& db) {
    std::vector<Row> rows;
    devserver::Stmt q(db, "SELECT id, beg_time, end_time FROM seasons");
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Int(2)});
    return rows;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ServerExec(c.sql);
    ASSERT_TRUE(Tap(check->ValiDateBtn));
    // Waits for both, because the message and the release of the lock need not come in the same
    // frame.
    ASSERT_TRUE(StepUntil([&] { return Tip() != nullptr && !check->locked(); }));
    EXPECT_EQ(Tip()->TipsText->text, c.message);
    EXPECT_EQ(Tip()->JoinBtn->gameObject().activeSelf(), c.join);
    EXPECT_EQ(check->selected()->tokenId, "6") << "the selection stays";
    // The old message has to be gone before the next case, or Tip() would find it and end that
    // wait too early.
    ASSERT_TRUE(Tap(Tip()->BackBtn));
    Frames(1);
    // Back to the seed's seasons and an unblocked account.
    service_->WithDb([&](devserver::Db& db) {
      devserver::Stmt(db, "UPDATE users SET blocked = 0").Run();
      for (const Row& r : seasons) {
        devserver::Stmt u(db, "UPDATE seasons SET beg_time = ?, end_time = ? WHERE id = ?");
        // Bound in the order of the placeholders: r[1] is beg_time, r[2] is end_time and r[0], the
        // id, comes last.
        u.BindAll(r[1], r[2], r[0]).Run();
      }
      return 0;
    });
  }
  // No refused start may leave a game behind, in any of the four cases.
  EXPECT_EQ(ServerText("SELECT COUNT(*) FROM games"), "0");
}

TEST_F(PlayCheck, WithoutAnNftOfTheCollectionTheMarketsAreOffered) {
  // Even an epic counts as nothing when its contract is not the collection's.
  Holdings({Nft("0x2222222222222222222222222222222222222222", "1", "epic")});
  PlayCheckUI* check = Enter();
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->NoPanel->activeSelf());
  EXPECT_FALSE(check->OkPanel->activeSelf());
  check->StartExchange();  // nothing is selected: nothing starts
  // Without a selection the exchange must return before it takes the lock, or the buttons tapped
  // below would be dead.
  EXPECT_FALSE(check->locked());
  auto* browser = dynamic_cast<engine::RecordingBrowser*>(services_->browser.get());
  ASSERT_TRUE(browser);
  ASSERT_TRUE(Tap(check->OpenseaBtnNo));
  ASSERT_TRUE(Tap(check->JoinBtnNo));
  EXPECT_EQ(browser->opened, (std::vector<std::string>{BuildSettings::Current().OpenseaLink,
                                                       BuildSettings::Current().CommunityLink}));
  EXPECT_FALSE(UIRoot::Instance()->FindUI<NormalTipUI>()) << "opened: nothing to say";
  // No browser takes the market's link: the player is told, with the address.
  browser->failing.push_back(BuildSettings::Current().ElementLink);
  ASSERT_TRUE(Tap(check->ElementBtnNo));
  ASSERT_TRUE(StepUntil([] { return UIRoot::Instance()->FindUI<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(UIRoot::Instance()->FindUI<NormalTipUI>()->TipsText->text,
            screens::kLinkNotOpened + BuildSettings::Current().ElementLink);
  ASSERT_TRUE(Tap(UIRoot::Instance()->FindUI<NormalTipUI>()->BackBtn));
  Frames(2);
  ASSERT_TRUE(Tap(check->BackBtn));
  Frames(1);
  EXPECT_FALSE(UIRoot::Instance()->FindUI<PlayCheckUI>());
  auto* menu = UIRoot::Instance()->FindUI<GameMainUI>();
  ASSERT_TRUE(menu);
  // The menu was left in place behind the check and must be active again once Back has closed it.
  EXPECT_TRUE(menu->gameObject().activeSelf());
}

}  // namespace
}  // namespace screentest
