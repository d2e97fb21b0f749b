// The season ranking, its rewards table and the two season notices against the reference
// backend: the leaderboard and the player's standing after runs booked through the real service,
// the seasons stepped through up to both ends of the list, the leaderboard's page, and what the
// screens show when there is no season, no score or no answer.
#include "core/User.h"
#include "engine/Browser.h"
#include "screens/GameMainUI.h"
#include "screens/MyRewardUI.h"
#include "screens/RankUI.h"
#include "screens/RewardOverviewUI.h"
#include "screens/SeasonTipsUI.h"
#include "tests/screens/ScreensFixture.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"

namespace screentest {
namespace {

class Ranking : public ScreensWorld {
 protected:
  void SetUp() override {
    ScreensWorld::SetUp();
    LogIn();
    root_ = Manager();
  }
  template <class T>
  T* Opened() {
    T* ui = root_->FindUI<T>();
    return ui && ui->gameObject().activeInHierarchy() && !ui->gameObject().pendingDestroy()
               ? ui
               : nullptr;
  }
  engine::RecordingBrowser& browser() {
    return dynamic_cast<engine::RecordingBrowser&>(*services_->browser);
  }

  // One leaderboard cell as drawn: its three texts and which badges are on.
  struct Row {
    std::string rank, score, wallet, badges;
    bool operator==(const Row&) const = default;
  };
  static std::string TextOf(engine::GameObject& cell, const char* child) {
    engine::GameObject* o = cell.Find(child);
    return o ? o->GetComponent<engine::ui::Text>()->text : "<missing>";
  }
  static std::vector<Row> Rows(RankUI* ui) {
    std::vector<Row> out;
    for (ScrollViewCell* cell : ui->ScrollView->Cells()) {
      engine::GameObject& o = cell->gameObject();
      Row r{TextOf(o, "RankingText"), TextOf(o, "FractioText"), TextOf(o, "GamePlayerText"), ""};
      for (const char* badge : {"1st", "2st", "3st"})
        if (o.Find(badge)->activeSelf()) r.badges += badge;
      out.push_back(r);
    }
    return out;
  }
  // The seeded season 2 board on the test base: the three demo players (2000, 1000, 0).
  std::string DemoWallet(int id) {
    return RankUI::ShortWallet(
        ServerText("SELECT wallet FROM users WHERE id = " + std::to_string(id)));
  }
  std::string TimeOf(int seasonId) {
    const std::string where = " FROM seasons WHERE id = " + std::to_string(seasonId);
    return RankUI::SeasonTimeText(std::stoll(ServerText("SELECT beg_time" + where)),
                                  std::stoll(ServerText("SELECT end_time" + where)));
  }
  // Every exchange sent has been answered.
  bool Settled() { return services_->http->inFlight() == 0; }
  // The screen shows `seasonId` with its board of `cells` and the player's standing `rank`, and
  // no answer is still to come.
  bool Shows(RankUI* ui, int seasonId, size_t cells, const std::string& rank) {
    return Settled() && ui->seasonID == seasonId && !ui->rankRequest() &&
           ui->ScrollView->Cells().size() == cells && ui->TimeText->text == TimeOf(seasonId) &&
           ui->MyRankText->text == "MY RANKING: " + rank;
  }
  RankUI* OpenRanking() {
    RankUI* ui = root_->Open<RankUI>();
    EXPECT_TRUE(ui);
    return ui;
  }
  UIRoot* root_ = nullptr;
};

TEST(RankText, WalletsAreShortenedToTheirEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABCDEFGHIJKLMNOP", "ABCDE...LMNOP"},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0x5aA...BeAed"},
      {"ABCDEFGHIJK", "ABCDE...GHIJK"},  // 11: the first that is shortened
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},      // 10: the two ends would overlap
      {"ABC", "ABC"},
      {"", ""},
  };
  for (const auto& [wallet, shown] : cases) EXPECT_EQ(RankUI::ShortWallet(wallet), shown) << wallet;
}

TEST_F(Ranking, TheMenuOpensTheCurrentSeasonAndTheStandingFollowsAcceptedRuns) {
  services_->platform = engine::Platform::Android;
  // The menu alone: no free NFT offer or guide over it.
  User::Instance()->SettingData().isFreeMurbo = false;
  User::Instance()->SettingData().isMoveGuide = false;
  GameMainUI* menu = root_->Open<GameMainUI>();
  ASSERT_TRUE(StepUntil([&] { return menu->RankBtn->gameObject().activeSelf(); }));
  ASSERT_TRUE(Tap(menu->RankBtn));
  RankUI* ui = Opened<RankUI>();
  ASSERT_TRUE(ui);
  // No score yet: the standing says so, the board is the seed's.
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 2, 3, "-"); }));
  EXPECT_EQ(ui->HighestRecordText->text, "HIGHEST RECORD:0");
  const std::vector<Row> seeded = {{"1", "2000", DemoWallet(1), "1st"},
                                   {"2", "1000", DemoWallet(2), "2st"},
                                   {"3", "0", DemoWallet(3), "3st"}};
  EXPECT_EQ(Rows(ui), seeded);
  ASSERT_TRUE(Tap(ui->BackBtn));
  Frames(1);
  EXPECT_FALSE(root_->FindUI<RankUI>()) << "Back closes the screen";

  // A run of 120, then a worse one: the best stays 120, third behind the demo players.
  ASSERT_TRUE(BookRun(120));
  ASSERT_TRUE(BookRun(60));
  ASSERT_EQ(ServerText("SELECT COUNT(*) FROM runs"), "2");
  ASSERT_TRUE(Tap(menu->RankBtn));
  ui = Opened<RankUI>();
  ASSERT_TRUE(ui);
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 2, 4, "3"); }));
  EXPECT_EQ(ui->HighestRecordText->text, "HIGHEST RECORD:120");
  const std::vector<Row> after = {seeded[0],
                                  seeded[1],
                                  {"3", "120", RankUI::ShortWallet(wallet_->address), "3st"},
                                  {"4", "0", DemoWallet(3), ""}};
  EXPECT_EQ(Rows(ui), after) << "badges on the first three cells only";
}

TEST_F(Ranking, SeasonsStepWithinTheListAndTheLastStepAloneFillsTheBoard) {
  // An older third season, last in the list, with one other score on its board. The player has
  // a score in each season, so each standing shows which season it is of.
  const std::int64_t now = devserver::Service::SystemNowMs(), day = 24LL * 3600 * 1000;
  ServerExec(
      "INSERT INTO seasons(id, title, beg_time, end_time, images, create_time) VALUES(3, "
      "'Season 0', " +
      std::to_string(now - 70 * day) + ", " + std::to_string(now - 40 * day) + ", '', 0)");
  const std::string me = ServerText("SELECT id FROM users WHERE uuid = 'player-1'");
  ServerExec(
      "INSERT INTO season_scores(season_id, user_id, top_score, updated_at) "
      "VALUES(3, 1, 777, 1), (3, " +
      me + ", 500, 1), (1, " + me + ", 2500, 1)");
  ASSERT_TRUE(BookRun(100));
  RankUI* ui = OpenRanking();
  auto shows = [&](int season, size_t cells, const std::string& rank, const std::string& best) {
    return Shows(ui, season, cells, rank) &&
           ui->HighestRecordText->text == "HIGHEST RECORD:" + best;
  };
  ASSERT_TRUE(StepUntil([&] { return shows(2, 4, "3", "100"); }));
  ASSERT_EQ(ui->seasonPageDatas.size(), 3u);

  // Right on the first entry does nothing.
  ASSERT_TRUE(Tap(ui->RightBtn));
  EXPECT_EQ(ui->seasonIndex, 0);
  EXPECT_FALSE(ui->rankRequest()) << "no request for a step that does not happen";

  // Left steps to the past season: its board and the player's place on it.
  ASSERT_TRUE(Tap(ui->LeftBtn));
  EXPECT_EQ(ui->seasonIndex, 1);
  ASSERT_TRUE(StepUntil([&] { return shows(1, 4, "3", "2500"); }));
  EXPECT_EQ(Rows(ui)[0].score, "4000");

  // Right, then Left again in the same frame: the first board request is stopped, and only the
  // second fills the list (season 1's board, not season 2's).
  ui->RightBtn->Click();
  const engine::RoutineHandle first = ui->rankRequest();
  EXPECT_TRUE(first.running());
  ui->LeftBtn->Click();
  EXPECT_FALSE(first.running());
  EXPECT_TRUE(ui->rankRequest().running());
  EXPECT_EQ(ui->seasonID, 1);
  // Both standings are asked and either may come last; the one of season 2 is dropped.
  ASSERT_TRUE(StepUntil([&] { return Settled() && ui->ScrollView->Cells().size() == 4; }));
  EXPECT_EQ(Rows(ui)[0].score, "4000");
  EXPECT_TRUE(shows(1, 4, "3", "2500"));
  // Whatever the order of arrival: a late standing of another season changes nothing.
  auto late = std::make_shared<PlarixApi::SeasonUserScoreDetailResult>();
  late->success = true;
  late->data.rank = "9";
  late->data.topScore = 9;
  ui->OnStanding(2, late);
  EXPECT_TRUE(shows(1, 4, "3", "2500"));
  ui->OnStanding(1, late);
  EXPECT_EQ(ui->MyRankText->text, "MY RANKING: 9") << "precondition: the season's own is shown";
  ui->OnStanding(1, nullptr);
  EXPECT_EQ(ui->MyRankText->text, "MY RANKING: 9") << "no answer changes nothing";

  // On to the last entry; Left there does nothing.
  ASSERT_TRUE(Tap(ui->LeftBtn));
  ASSERT_TRUE(StepUntil([&] { return shows(3, 2, "2", "500"); }));
  EXPECT_EQ(Rows(ui),
            (std::vector<Row>{{"1", "777", DemoWallet(1), "1st"},
                              {"2", "500", RankUI::ShortWallet(wallet_->address), "2st"}}));
  ASSERT_TRUE(Tap(ui->LeftBtn));
  EXPECT_EQ(ui->seasonIndex, 2);
  EXPECT_FALSE(ui->rankRequest());

  // And back to the first.
  ASSERT_TRUE(Tap(ui->RightBtn));
  ASSERT_TRUE(StepUntil([&] { return shows(1, 4, "3", "2500"); }));
  ASSERT_TRUE(Tap(ui->RightBtn));
  ASSERT_TRUE(StepUntil([&] { return shows(2, 4, "3", "100"); }));
  EXPECT_FALSE(Opened<NormalTipUI>());
}

TEST_F(Ranking, TheBoardShowsOnePageOfTwentyAndTheStandingCountsEveryoneAhead) {
  // 25 more players above everyone on the test base, one more on the production base (not
  // counted: each base has its own board).
  for (int i = 0; i < 26; ++i) {
    const std::string id = std::to_string(100 + i);
    ServerExec("INSERT INTO users(id, chain, wallet, uuid, created_at) VALUES(" + id + ", '" +
               (i < 25 ? "bsc-testnet" : "bsc") + "', '0xfeed" + std::string(32, '0') + id +
               "', 'extra-" + id + "', 0)");
    ServerExec("INSERT INTO season_scores(season_id, user_id, top_score, updated_at) VALUES(2, " +
               id + ", " + std::to_string(5000 + i) + ", 1)");
  }
  ASSERT_TRUE(BookRun(150));
  RankUI* ui = OpenRanking();
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 2, RankUI::kRankPageSize, "28"); }));
  const auto rows = Rows(ui);
  EXPECT_EQ(rows.front(), (Row{"1", "5024", "0xfee...00124", "1st"}));
  EXPECT_EQ(rows.back().rank, "20");
  EXPECT_EQ(rows.back().score, "5005");
  EXPECT_EQ(ui->HighestRecordText->text, "HIGHEST RECORD:150");
}

TEST_F(Ranking, WithNoSeasonListedTheScreenSaysSoAndOffersNoRewards) {
  ServerExec(
      "UPDATE seasons SET beg_time = beg_time + 400 * 86400000, "
      "end_time = end_time + 400 * 86400000");
  RankUI* ui = OpenRanking();
  ASSERT_TRUE(StepUntil([&] { return ui->TimeText->text == RankUI::kNoSeasonText; }));
  EXPECT_TRUE(ui->seasonPageDatas.empty());
  EXPECT_FALSE(ui->ViewRewardBtn->gameObject().activeSelf());
  ui->LeftBtn->Click();
  ui->RightBtn->Click();
  EXPECT_EQ(ui->seasonIndex, 0);
  EXPECT_FALSE(ui->rankRequest());
  EXPECT_TRUE(ui->ScrollView->Cells().empty());
  EXPECT_EQ(ui->MyRankText->text, "MY RANKING: -");
  EXPECT_FALSE(Opened<NormalTipUI>());
}

TEST_F(Ranking, ABoardWithoutAnswerEmptiesTheListWithTheBusyMessageAndKeepsTheStanding) {
  ASSERT_TRUE(BookRun(90));
  RankUI* ui = OpenRanking();
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 2, 4, "3"); }));
  service_->Stop();
  ASSERT_TRUE(Tap(ui->LeftBtn));
  ASSERT_TRUE(StepUntil([&] { return Opened<NormalTipUI>() != nullptr && !ui->rankRequest(); }));
  auto* tip = Opened<NormalTipUI>();
  EXPECT_EQ(tip->TipsText->text, NormalTipUI::kServerBusy);
  EXPECT_FALSE(tip->JoinBtn->gameObject().activeSelf());
  EXPECT_TRUE(ui->ScrollView->Cells().empty());
  EXPECT_EQ(ui->MyRankText->text, "MY RANKING: 3") << "a failed standing changes nothing";
  EXPECT_EQ(ui->HighestRecordText->text, "HIGHEST RECORD:90");
  EXPECT_EQ(ui->TimeText->text, TimeOf(1));
}

TEST_F(Ranking, TheRewardsTableIsTheSeasonShownAndASeasonWithoutOneIsAMessage) {
  RankUI* ui = OpenRanking();
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 2, 3, "-"); }));
  auto table = [](RewardOverviewUI* rewards) {
    std::vector<std::string> out;
    for (ScrollViewCell* cell : rewards->ScrollView->Cells())
      out.push_back(TextOf(cell->gameObject(), "title") + ": " +
                    TextOf(cell->gameObject(), "description"));
    return out;
  };
  ASSERT_TRUE(Tap(ui->ViewRewardBtn));
  auto* rewards = Opened<RewardOverviewUI>();
  ASSERT_TRUE(rewards);
  EXPECT_EQ(rewards->seasonID, "2");
  ASSERT_TRUE(StepUntil([&] { return rewards->ScrollView->Cells().size() == 10; }));
  const std::vector<std::string> running = {"1: 1000 VRT", "2: 500 VRT", "3: 300 VRT", "4: 100 VRT",
                                            "5: 50 VRT",   "6: 40 VRT",  "7: 30 VRT",  "8: 20 VRT",
                                            "9: 10 VRT",   "10: 5 VRT"};
  EXPECT_EQ(table(rewards), running);
  ASSERT_TRUE(Tap(rewards->JoinBtn));
  EXPECT_EQ(browser().opened, std::vector<std::string>{BuildSettings::Current().CommunityLink});
  ASSERT_TRUE(Tap(rewards->BackBtn));
  Frames(1);
  ASSERT_FALSE(root_->FindUI<RewardOverviewUI>());

  // The past season's own table.
  ASSERT_TRUE(Tap(ui->LeftBtn));
  ASSERT_TRUE(StepUntil([&] { return Shows(ui, 1, 3, "-"); }));
  ASSERT_TRUE(Tap(ui->ViewRewardBtn));
  rewards = Opened<RewardOverviewUI>();
  ASSERT_TRUE(rewards);
  ASSERT_TRUE(StepUntil([&] { return rewards->ScrollView->Cells().size() == 5; }));
  EXPECT_EQ(table(rewards), (std::vector<std::string>{"1: 1000 VRT", "2: 500 VRT", "3: 300 VRT",
                                                      "4: 100 VRT", "5: 50 VRT"}));

  // A season without a table: the busy message, the table shown before stays.
  ServerExec("DELETE FROM season_awards WHERE season_id = 2");
  rewards->SetSeasonID(2);
  EXPECT_EQ(rewards->seasonID, "2");
  ASSERT_TRUE(StepUntil([&] { return Opened<NormalTipUI>() != nullptr; }));
  EXPECT_EQ(Opened<NormalTipUI>()->TipsText->text, NormalTipUI::kServerBusy);
  EXPECT_FALSE(Opened<NormalTipUI>()->JoinBtn->gameObject().activeSelf());
  EXPECT_EQ(rewards->ScrollView->Cells().size(), 5u);
}

TEST_F(Ranking, TheSeasonNoticesJoinTheCommunityAndClose) {
  auto check = [&](auto* notice, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(notice);
    browser().opened.clear();
    ASSERT_TRUE(Tap(notice->JoinBtn));
    EXPECT_EQ(browser().opened, std::vector<std::string>{BuildSettings::Current().CommunityLink});
    EXPECT_TRUE(notice->gameObject().activeInHierarchy()) << "Join leaves the notice open";
    ASSERT_TRUE(Tap(notice->BackBtn));
    Frames(1);
  };
  check(root_->Open<SeasonTipsUI>(), "SeasonTipsUI");
  EXPECT_FALSE(root_->FindUI<SeasonTipsUI>());
  MyRewardUI* mine = root_->Open<MyRewardUI>();
  ASSERT_TRUE(mine);
  mine->Refresh();
  EXPECT_TRUE(mine->ScrollView->Cells().empty());
  check(mine, "MyRewardUI");
  EXPECT_FALSE(root_->FindUI<MyRewardUI>());
}

}  // namespace
}  // namespace screentest
