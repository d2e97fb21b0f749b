/*
 * Ties layouts, start-up and the run to the screen classes: component types go into the engine's
 * registry under fixed names, then the wallet step and three run hooks are filled with lambdas.
 * The lambdas look up UIRoot and the wallet when they are called, so neither has to be ready at
 * registration. It has to run before a layout naming one of these types is loaded.
 */
#include "screens/Register.h"

#include "core/AppInit.h"
#include "engine/Template.h"
#include "run/RunHandOver.h"
#include "screens/AssetsRecordUI.h"
#include "screens/FreeMurboUI.h"
#include "screens/GameMainUI.h"
#include "screens/GetVRTUI.h"
#include "screens/GuideUI.h"
#include "screens/MyRewardUI.h"
#include "screens/PageView.h"
#include "screens/PlarixLoginUI.h"
#include "screens/PlarixMainUI.h"
#include "screens/PlayCheckUI.h"
#include "screens/RankUI.h"
#include "screens/RewardOverviewUI.h"
#include "screens/SeasonTipsUI.h"
#include "screens/SettingUI.h"
#include "screens/ShopUI.h"
#include "screens/StopRacingWarningUI.h"
#include "screens/TaskUI.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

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
  Registry::Add<ShopUI>("ShopUI");
  Registry::Add<ShopTipsUI>("ShopTipsUI");
  Registry::Add<TaskUI>("TaskUI");
  Registry::Add<AssetsRecordUI>("AssetsRecordUI");
  Registry::Add<GetVRTUI>("GetVRTUI");
  Registry::Add<RankUI>("RankUI");
  Registry::Add<RewardOverviewUI>("RewardOverviewUI");
  Registry::Add<SeasonTipsUI>("SeasonTipsUI");
  Registry::Add<MyRewardUI>("MyRewardUI");
  // The login needs the wallet configured at start (which also gives sign-out its wallet step).
  if (!AppInit::WalletInitStep()) AppInit::WalletInitStep() = [] { WalletSDK::Instance()->Init(); };
  // A wallet step already set is kept above, but these hooks are assigned on every call; a repeat
  // puts equal lambdas in place.
  RunHandOver::OpenMainMenu = [] { UIRoot::Instance()->Open<GameMainUI>(); };
  RunHandOver::OpenPreRunCheck = [] {
    UIRoot::Instance()->Open<PlayCheckUI>();
    UIRoot::Instance()->Close<GameMainUI>();
  };
  // The login and its chain may each be missing; both are tested before the address is read, and
  // either gap gives an empty string.
  RunHandOver::CurrentAccount = [] {
    auto login = WalletSDK::Instance()->WalletRe();
    return login && login->chain() ? login->chain()->public_address : std::string();
  };
}
