#include "screens/Register.h"

#include "engine/Template.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GuideUI.h"
#include "screens/PageView.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/SettingUI.h"
#include "screens/StopRacingWarningUI.h"

void RegisterScreenComponents() {
  using engine::Registry;
  Registry::Add<PlarixLoginUI>("PlarixLoginUI");
  Registry::Add<PlarixMainUI>("PlarixMainUI");
  Registry::Add<GameMainUI>("GameMainUI");
  Registry::Add<PlayCheckUI>("PlayCheckUI");
  Registry::Add<FreeMurboUI>("FreeMurboUI");
  Registry::Add<SettingUI>("SettingUI");
  Registry::Add<GuideUI>("GuideUI");
  Registry::Add<PageView>("PageView");
  Registry::Add<StopRacingWarningUI>("StopRacingWarningUI");
}
