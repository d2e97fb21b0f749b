// The in-run HUD over the real run scene: the first finger movement starts the run, props are
// spent only while running and booked with their time, the 6-second covers, the read-outs and
// the "+N" pop-ups.
#include <string>

#include "core/EventMgr.h"
#include "run/EndlessGamingUI.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RunHandOver.h"
#include "tests/run/RunFixture.h"
#include "ui/UIRoot.h"

namespace {

class Hud : public RunWorld {
 protected:
  void SetUp() override {
    RunWorld::SetUp();
    game = LoadRun();
    ASSERT_NE(game, nullptr);
    hud = UIRoot::Instance()->Open<EndlessGamingUI>();
    ASSERT_NE(hud, nullptr);
    data = std::make_shared<EndlessGameRunTimeData>();
    data->PropsMap = {{EndlessGamingUI::kRocketId, 1}, {EndlessGamingUI::kHelmetId, 2}};
    game->RuntimeData = data;
  }
  // A finger held still on the touch surface: its first frame starts the run.
  void StartByFinger() {
    input->Press({540, 900});
    Steps(2);
  }
  bool Covered(const engine::Ref<engine::GameObject>& mask) const { return mask->activeSelf(); }

  EndlessGame* game = nullptr;
  EndlessGamingUI* hud = nullptr;
  std::shared_ptr<EndlessGameRunTimeData> data;
};

TEST_F(Hud, TheFirstFingerMovementStartsTheRunAndHidesTheGuide) {
  ASSERT_TRUE(hud->Guide->activeSelf());
  Steps(10);
  EXPECT_EQ(game->State(), EndlessGameState::Ready);
  StartByFinger();
  EXPECT_EQ(game->State(), EndlessGameState::Runing);
  EXPECT_FALSE(hud->Guide->activeSelf());
}

TEST_F(Hud, PropsAreSpentOnlyWhileRunningAndBookedWithTheirTime) {
  // Before the first finger movement nothing is spent.
  hud->HelmetBtn->Click();
  EXPECT_EQ(data->PropsMap[EndlessGamingUI::kHelmetId], 2);
  EXPECT_TRUE(data->props.empty());
  EXPECT_FALSE(Covered(hud->HelmetMask));

  StartByFinger();
  data->Time = 12.3456f;
  hud->HelmetBtn->Click();
  EXPECT_EQ(data->PropsMap[EndlessGamingUI::kHelmetId], 1);
  ASSERT_EQ(data->props.size(), 1u);
  EXPECT_EQ(data->props[0].propsId, "20002");
  EXPECT_EQ(data->props[0].useTime, 12345);
  EXPECT_TRUE(game->Player()->helmetRunning());
  EXPECT_TRUE(Covered(hud->HelmetMask));
  // Blocked while its cover is up.
  hud->HelmetBtn->Click();
  EXPECT_EQ(data->props.size(), 1u);

  // No magnet in the record: x0, and its button does nothing.
  Steps(1);
  EXPECT_EQ(hud->MagnetNumText->text, "x0");
  EXPECT_EQ(hud->HelmetNumText->text, "x1");
  EXPECT_EQ(hud->RocketNumText->text, "x1");
  hud->MagnetBtn->Click();
  EXPECT_EQ(data->props.size(), 1u);
  EXPECT_FALSE(Covered(hud->MagnetMask));
}

TEST_F(Hud, TheCoverCountsDownSixSecondsAndLifts) {
  StartByFinger();
  hud->RocketBtn->Click();
  ASSERT_TRUE(Covered(hud->RockerMask));
  Steps(1);
  EXPECT_EQ(hud->RocketTimeText->text, "6");
  int frames = 1;
  while (Covered(hud->RockerMask) && frames < 400) {
    Steps(1);
    ++frames;
  }
  // 6 s of 1/60 s frames, give or take the last frame's rounding.
  EXPECT_GE(frames, 359);
  EXPECT_LE(frames, 361);
  EXPECT_FALSE(hud->isRocket);
  EXPECT_EQ(data->PropsMap[EndlessGamingUI::kRocketId], 0);
  // None left: the next press spends nothing.
  hud->RocketBtn->Click();
  EXPECT_EQ(data->props.size(), 1u);
}

TEST_F(Hud, ASecondMagnetIsRefusedWhileTheShieldIsUp) {
  data->PropsMap[EndlessGamingUI::kMagnetId] = 2;
  StartByFinger();
  hud->MagnetBtn->Click();
  ASSERT_EQ(data->props.size(), 1u);
  // As when the cover is gone and the shield is not: only the runner can refuse now.
  hud->InitProp();
  ASSERT_FALSE(Covered(hud->MagnetMask));
  ASSERT_TRUE(game->Player()->MagnetObj->activeSelf());
  hud->MagnetBtn->Click();
  EXPECT_EQ(data->PropsMap[EndlessGamingUI::kMagnetId], 1);
  EXPECT_EQ(data->props.size(), 1u);
  EXPECT_FALSE(Covered(hud->MagnetMask));
}

TEST_F(Hud, ReadOuts) {
  data->nft = std::make_shared<NftData>();
  data->nft->data.attributes.push_back({"level", "dash", "", "", 0, ""});
  struct Case {
    float time;
    const char* text;
  };
  for (const Case& c : {Case{65.4f, "01:05"}, Case{600.f, "10:00"}, Case{59.9f, "00:59"},
                        Case{125.7f, "02:05"}, Case{0.f, "00:00"}}) {
    data->Time = c.time;  // the run waits in Ready, so its time stands still
    data->BestScore = 4321;
    data->totalAwardsScore = 37;
    Steps(1);
    EXPECT_EQ(hud->TimeText->text, c.text) << c.time;
  }
  EXPECT_EQ(hud->BestScoreText->text, "BEST SCORE: 4321");
  // The distance score (from the runner's place) and the pick-ups, without the NFT bonus.
  EXPECT_EQ(hud->ScoreText->text, std::to_string(data->DisScore + 37));
  EXPECT_EQ(hud->SpeedText->text, std::to_string(int(game->Player()->Speed)) + "m/s");
}

TEST_F(Hud, EachPickUpPopsUpItsRewardOverTheScoreAndFades) {
  engine::GameObject* carrier = engine::GameObject::Instantiate("Obstacle/Coin");
  ASSERT_NE(carrier, nullptr);
  carrier->SetLocalPosition({0, 0, -1000});  // out of the runner's reach
  auto* reward = carrier->GetComponent<RewardObstacle>();
  if (!reward) reward = carrier->AddComponent<RewardObstacle>();
  reward->Reward = 7;
  EventMgr<GameEvent>::Dispatch(GameEvent::GameRewardScore, reward);
  engine::GameObject& score = hud->ScoreText->gameObject();
  ASSERT_EQ(score.children().size(), 1u);
  engine::GameObject* pop = score.children()[0];
  EXPECT_TRUE(pop->activeSelf());
  EXPECT_EQ(pop->Find("Text")->GetComponent<engine::ui::Text>()->text, "+7");
  const float y0 = pop->GetComponent<engine::ui::RectTransform>()->anchoredPosition.y;
  Steps(10);
  ASSERT_EQ(score.children().size(), 1u);
  // Rising, growing from 1 toward 2 and fading toward a quarter.
  EXPECT_GT(pop->GetComponent<engine::ui::RectTransform>()->anchoredPosition.y, y0 + 20);
  EXPECT_GT(pop->localScale().x, 1.2f);
  const float alpha = pop->Find("Text")->GetComponent<engine::ui::Text>()->color.a;
  EXPECT_LT(alpha, 1.f);
  EXPECT_GE(alpha, 0.25f);
  Steps(30);
  EXPECT_TRUE(score.children().empty());
  // The template itself stays hidden and unchanged.
  EXPECT_FALSE(hud->AddScore->gameObject().activeSelf());
}

}  // namespace
