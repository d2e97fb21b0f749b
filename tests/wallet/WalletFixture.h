#pragma once
// A headless world whose secure storage is an in-memory store that counts writes, with the build
// settings restored and the backend's contract lists emptied after each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "engine/Object.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/MemoryStore.h"

namespace wallettest {

// A component that only hosts the routines a test starts.
class RoutineHost : public engine::Component {};

class WalletWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = BuildSettings::Current();
    ASSERT_TRUE(dir_.ok());
    services_ = std::make_unique<engine::Services>(engine::Services::Headless(dir_.path()));
    auto memory = std::make_unique<MemoryStore>();
    store_ = memory.get();
    services_->secureStorage = std::move(memory);
    world_ = std::make_unique<engine::World>(services_.get());
    world_->SetFixedStep(1.0f / 60.0f);
    ClearContracts();
  }
  void TearDown() override {
    host_ = nullptr;
    world_.reset();
    services_.reset();
    BuildSettings::Current() = saved_;
    ClearContracts();
  }
  static void ClearContracts() {
    using PlarixApi::Plarix;
    Plarix::VRTAddress.reset();
    Plarix::KLNAddress.clear();
    Plarix::QPLAddress.clear();
    Plarix::QPLCAddress.clear();
  }
  engine::Component* host() {
    if (!host_) host_ = engine::GameObject::Create("test host")->AddComponent<RoutineHost>();
    return host_;
  }
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    return testsupport::StepUntil(*world_, done, maxFrames);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<engine::World> world_;
  MemoryStore* store_ = nullptr;
  RoutineHost* host_ = nullptr;
  BuildSettings saved_;
};

}  // namespace wallettest
