/*
 * Fills the engine's registry with the run's component types, each paired with a string name. The
 * scene-level function runs the physics, UI and run registrations in turn behind a once-only flag.
 */
#include "run/Register.h"

#include "engine/Template.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Register.h"
#include "run/CameraCtrl.h"
#include "run/CheatingWarningUI.h"
#include "run/EndlessGame.h"
#include "run/EndlessGameResultUI.h"
#include "run/EndlessGamingUI.h"
#include "run/GamingInput.h"
#include "run/GuideAnima.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"
#include "ui/Register.h"

void RegisterRunComponents() {
  using engine::Registry;
  // The run opens screens: the framework's types come with it.
  RegisterUiFrameworkComponents();
  // The strings are independent of the C++ names: renaming a class leaves its registered name
  // unchanged until the string is edited too.
  Registry::Add<EndlessGame>("EndlessGame");
  Registry::Add<RaceRoad>("RaceRoad");
  Registry::Add<RoadChunk>("RoadChunk");
  Registry::Add<RoadEnvironment>("RoadEnvironment");
  Registry::Add<Player>("Player");
  // ObstacleBase has no entry of its own, so a new obstacle kind needs its own line here.
  Registry::Add<KillObstacle>("KillObstacle");
  Registry::Add<RushObstacle>("RushObstacle");
  Registry::Add<TurnObstacle>("TurnObstacle");
  Registry::Add<UpGuideObstacle>("UpGuideObstacle");
  Registry::Add<DownGuideObstacle>("DownGuideObstacle");
  Registry::Add<RewardObstacle>("RewardObstacle");
  Registry::Add<ObstacleMgr>("ObstacleMgr");
  Registry::Add<GamingInput>("GamingInput");
  Registry::Add<CameraCtrl>("CameraCtrl");
  Registry::Add<GuideAnima>("GuideAnima");
  Registry::Add<EndlessGamingUI>("EndlessGamingUI");
  Registry::Add<EndlessGameResultUI>("EndlessGameResultUI");
  Registry::Add<CheatingWarningUI>("CheatingWarningUI");
}

void RegisterRunSceneComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call would return at once. RegisterRunComponents has
  // no such guard, and calling it directly repeats its registrations.
  done = true;
  engine::RegisterPhysicsComponents();
  engine::ui::RegisterUiComponents();
  RegisterRunComponents();
}
