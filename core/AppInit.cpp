/*
 * Runs the start-up steps in a fixed order when the bootstrap object awakes, and registers the
 * core components under the names given here.
 */
#include "core/AppInit.h"

#include "core/AnalyticsHelper.h"
#include "core/MyTween.h"
#include "core/Sound.h"
#include "core/User.h"
#include "core/Vibrator.h"
#include "engine/Template.h"

std::function<void()>& AppInit::WalletInitStep() {
  // Created on first use, so the step can be set even during another source file's static
  // initialisation.
  static std::function<void()> step;
  return step;
}

void AppInit::Awake() {
  MonoSingleton::Awake();
  // With no step registered, start-up simply goes on without the wallet.
  if (WalletInitStep()) WalletInitStep()();
  AnalyticsHelper::Instance();
  User* user = User::Instance();
  engine::GetTime().targetFrameRate = 60;
  Sound* sound = Sound::Instance();
  if (user && sound) {
    sound->SetSoundVolume(IsVolumeOn(user->SettingData().SoundVolume) ? 1.f : 0.f);
    sound->SetMusicVolume(IsVolumeOn(user->SettingData().MusicVolume) ? 1.f : 0.f);
  }
}

void RegisterCoreComponents() {
  engine::Registry::Add<AppInit>("AppInit");
  engine::Registry::Add<User>("User");
  engine::Registry::Add<Sound>("Sound");
  engine::Registry::Add<Vibrator>("Vibrator");
  engine::Registry::Add<AnalyticsHelper>("AnalyticsHelper");
  engine::Registry::Add<MyTween>("MyTween");
}
