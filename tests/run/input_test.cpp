// Touch surface, follow camera and guide pictures, through the engine's input and frame loop.
#include <fstream>
#include <vector>

#include "core/EventMgr.h"
#include "engine/physics/Animation.h"
#include "engine/ui/Layout.h"
#include "run/CameraCtrl.h"
#include "run/GamingInput.h"
#include "run/GuideAnima.h"
#include "tests/run/RunFixture.h"

// Checks three pieces that run on the engine's frame loop: finger input turned into events, a
// camera that trails a target, and a picture loop driven by elapsed time. The touch fixture
// stretches a touch area over a whole canvas and listens for down, move and up events, so a test
// presses or moves the simulated finger, steps frames and reads what was collected. The camera and
// picture tests need no canvas and call their components directly. The last test replaces the
// fixture's services and world to load a scene from a temporary folder.
class TouchSurface : public RunWorld {
 protected:
  void SetUp() override {
    RunWorld::SetUp();
    canvasObj = engine::GameObject::Create("Canvas");
    canvasObj->AddComponent<engine::ui::Canvas>();
    canvasObj->AddComponent<engine::ui::RectTransform>();
    engine::GameObject* area = engine::GameObject::Create("TouchArea", canvasObj);
    auto* rt = area->AddComponent<engine::ui::RectTransform>();
    // Anchors at 0 and 1 with no extra size make the area fill its canvas, so a press at any
    // canvas point lands on it.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    touch = area->AddComponent<GamingInput>();
    ids.push_back(EventMgr<GameEvent>::Add(GameEvent::GamingInputMove, [this](std::any a) {
      if (auto* v = std::any_cast<engine::Vec3>(&a)) moves.push_back(*v);
    }));
    ids.push_back(
        EventMgr<GameEvent>::Add(GameEvent::GamingInputDown, [this](std::any) { ++downs; }));
    ids.push_back(EventMgr<GameEvent>::Add(GameEvent::GamingInputUp, [this](std::any) { ++ups; }));
  }
  void TearDown() override {
    // The listeners capture this fixture, so they must be gone before it is torn down.
    for (int id : ids) EventMgr<GameEvent>::Remove(id);
    RunWorld::TearDown();
  }
  engine::GameObject* canvasObj = nullptr;
  GamingInput* touch = nullptr;
  std::vector<engine::Vec3> moves;
  std::vector<int> ids;
  int downs = 0, ups = 0;
};

TEST_F(TouchSurface, HeldFingerReportsItsMovementEveryFrame) {
  input->Press({500, 800});
  Steps(1);
  EXPECT_EQ(downs, 1);
  ASSERT_EQ(moves.size(), 1u);  // held still: a zero movement
  EXPECT_EQ(moves[0], (engine::Vec3{0, 0, 0}));
  input->MoveTo({512, 800});
  Steps(1);
  input->MoveTo({530, 806});
  Steps(1);
  ASSERT_EQ(moves.size(), 3u);
  // The steps are 12 and 18 pixels. Each report covers the distance since the previous report, so
  // together they give the full 30.
  EXPECT_FLOAT_EQ(moves[1].x + moves[2].x, 30);
  EXPECT_FLOAT_EQ(moves[2].y, 6);
  input->Release();
  Steps(1);
  EXPECT_EQ(ups, 1);
  size_t n = moves.size();
  Steps(3);
  EXPECT_EQ(moves.size(), n);
}

TEST_F(TouchSurface, SecondFingerPausesReportsAndTheNextIsMeasuredFromTheLast) {
  input->Press({100, 100});
  Steps(1);
  input->SetTouchCount(2);
  input->MoveTo({150, 100});
  Steps(2);
  // The single report is the zero movement of the first frame; two frames with two fingers down
  // add none.
  EXPECT_EQ(moves.size(), 1u);
  input->SetTouchCount(1);
  input->MoveTo({160, 100});
  Steps(1);
  ASSERT_EQ(moves.size(), 2u);
  // Measured from 100, the last reported place, and not from 150, which the finger passed while
  // reports were paused: 160 - 100 = 60.
  EXPECT_FLOAT_EQ(moves[1].x, 60);
}

TEST_F(TouchSurface, ClosingTheLayerWhileHeldReportsTheFingerUp) {
  input->Press({300, 300});
  Steps(1);
  canvasObj->SetActive(false);
  // No frame is stepped after the canvas is switched off, so the up event has to come from the
  // deactivation itself.
  EXPECT_EQ(ups, 1);
  EXPECT_FALSE(touch->pointMove());
  size_t n = moves.size();
  Steps(2);
  EXPECT_EQ(moves.size(), n);
}

using FollowCamera = RunWorld;

TEST_F(FollowCamera, KeepsItsOffsetInTheSameFrameAndGreysOnDemand) {
  engine::GameObject* target = engine::GameObject::Create("Runner");
  target->SetPosition({0, 0, 0});
  engine::GameObject* cam = engine::GameObject::Create("Camera");
  cam->SetPosition({0, 45, -70});
  auto* volume = cam->AddComponent<engine::PostProcessVolume>();
  // the target is set before the camera wakes, as a scene reference would be
  auto* ctrl = cam->AddComponent<CameraCtrl>();
  ctrl->SetTarget(target);
  // The offset is the camera's place minus the target's, taken before any frame runs.
  EXPECT_EQ(ctrl->offset(), (engine::Vec3{0, 45, -70}));
  struct Mover : engine::Component {
    engine::GameObject* t = nullptr;
    void Update() override { t->SetPosition(t->position() + engine::Vec3{-5, 0, 10}); }
  };
  target->AddComponent<Mover>()->t = target;
  Steps(1);
  // The target moves in its own Update, and the camera must read its place after that. The target
  // ends at (-5, 0, 10), and adding the offset (0, 45, -70) gives this point; a camera one frame
  // late would still be at z -70.
  EXPECT_EQ(cam->position(), (engine::Vec3{-5, 45, -60}));
  ctrl->SetGray(true);
  EXPECT_TRUE(volume->profile.colorGrading.active);
  ctrl->SetGray(false);
  EXPECT_FALSE(volume->profile.colorGrading.active);
}

using GuidePictures = RunWorld;

TEST_F(GuidePictures, TenFramesAtThreeHundredthsLoopBackToTheFirst) {
  auto* g = engine::GameObject::Create("Guide")->AddComponent<GuideAnima>();
  for (int i = 0; i < 10; ++i) g->guideSprites.push_back("Guide/up_" + std::to_string(i));
  g->ResetAni();
  EXPECT_EQ(g->shownFrame(), 0);
  g->UpdateAni(0.29f);
  // 0.29 / 0.03 is 9.67, which rounds down to the tenth picture, index 9.
  EXPECT_EQ(g->shownFrame(), 9);
  g->UpdateAni(0.02f);  // 0.31: past the last frame
  EXPECT_EQ(g->shownFrame(), 0);
  // The 0.01 s beyond the 0.30 s loop is dropped, so the next 0.065 s counts from zero and shows
  // picture 2.
  EXPECT_EQ(g->timing(), 0.f);
  g->UpdateAni(0.065f);
  EXPECT_EQ(g->shownFrame(), 2);
}

TEST_F(FollowCamera, ReadyWorldTurnsTheGreyLookOffEvenBeforeItsCameraWakes) {
  // a scene saved with the grey look on: the world wakes before the camera below it
  testsupport::TempDir res;
  ASSERT_TRUE(res.ok());
  {
    std::ofstream f(res.path() / "GreyWorld.json");
    f << R"({"name": "World", "components": [{"type": "EndlessGame"}], "children": [
          {"name": "Camera", "components": [
            {"type": "CameraCtrl"},
            {"type": "PostProcessVolume", "colorGrading": {"active": true}}]}]})";
  }
  // The world holds a raw pointer to the services, so it has to go before they are replaced.
  world.reset();
  services = std::make_unique<engine::Services>(engine::Services::Headless(dir.path(), res.path()));
  world = std::make_unique<engine::World>(services.get());
  engine::GameObject* w = engine::GameObject::Instantiate("GreyWorld");
  ASSERT_NE(w, nullptr);
  auto* game = w->GetComponent<EndlessGame>();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->State(), EndlessGameState::Ready);
  auto* volume = w->Find("Camera")->GetComponent<engine::PostProcessVolume>();
  EXPECT_FALSE(volume->profile.colorGrading.active);
}
