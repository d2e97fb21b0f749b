#pragma once
// A headless world at a fixed 1/60 s step with the run's, physics' and UI's component types,
// in a temporary data folder.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Services.h"
#include "run/EndlessGame.h"
#include "run/Register.h"
#include "tests/support/TempDir.h"

class RunWorld : public ::testing::Test {
 protected:
  static constexpr float kDt = 1.f / 60;

  void SetUp() override {
    RegisterRunSceneComponents();
    ASSERT_TRUE(dir.ok());
    services = std::make_unique<engine::Services>(engine::Services::Headless(dir.path()));
    input = dynamic_cast<engine::ScriptedInput*>(services->input.get());
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(kDt);
    engine::Random::Seed(12345);
  }
  void TearDown() override {
    world.reset();
    services.reset();
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) world->Step(kDt);
  }
  // Loads "EndLess" and runs its first frame (which lays the road); returns its world.
  EndlessGame* LoadRun() {
    if (!world->LoadScene("EndLess")) return nullptr;
    world->Step(kDt);
    world->Step(kDt);
    return world->FindObjectOfType<EndlessGame>();
  }

  testsupport::TempDir dir;
  std::unique_ptr<engine::Services> services;
  engine::ScriptedInput* input = nullptr;
  std::unique_ptr<engine::World> world;
};
