#pragma once
// The bootstrap object of the scene "AppInit". Its creation hook starts the services: the wallet
// layer, analytics, the saved user settings, the 60 fps target and the two volumes (on or off).
// Each load of "AppInit" runs the hook again: a later copy is discarded as a singleton but still
// applies its steps, so the settings are applied again after a logout.
#include <functional>

#include "core/BuildSettings.h"
#include "core/MonoSingleton.h"

class AppInit : public MonoSingleton<AppInit> {
 public:
  // Test-environment switch: true selects the test backend, chain and end-token key. One value
  // per run, from the build settings.
  bool IsTest = BuildSettings::Current().IsTest;

  void Awake() override;

  // The wallet layer sits above this one; it registers its configuration step here
  // (WalletSDK::Instance()->Init()) and the bootstrap runs it as its second step.
  static std::function<void()>& WalletInitStep();
};

// Registers the core's scene components with engine::Registry (for templates and scenes).
void RegisterCoreComponents();
