#pragma once
// A headless world for the core's tests: fixed frame time, recording audio, file preferences in
// a data folder of its own, resources from the game's folder or a folder the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/AppInit.h"
#include "engine/Audio.h"
#include "engine/Object.h"
#include "engine/Services.h"

class CoreWorld : public ::testing::Test {
 protected:
  static constexpr float kDt = 0.25f;

  void SetUp() override {
    static bool registered = false;
    if (!registered) RegisterCoreComponents();
    registered = true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            (std::string("core_world_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "data");
    Boot();
  }
  void TearDown() override {
    world.reset();
    services.reset();
    std::filesystem::remove_all(root_);
  }

  // A fresh world on the same data folder: what the player sees after restarting the app.
  void Boot(engine::Platform platform = engine::Platform::Desktop) {
    world.reset();
    services.reset();
    services = std::make_unique<engine::Services>(engine::Services::Headless(
        root_ / "data", resources_.empty() ? ENDLESS_RESOURCES_DIR : resources_));
    services->platform = platform;
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(kDt);
    world->Step(kDt);  // so that calls made before the first test frame see the frame time
  }
  // Serve resources from a folder of the test's own (call Boot() afterwards).
  void UseOwnResources() { resources_ = root_ / "resources"; }
  void WriteResource(const std::string& relative, const std::string& text) {
    auto path = root_ / "resources" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world->Step(world->fixedStep());
  }
  engine::RecordingAudio& audio() { return static_cast<engine::RecordingAudio&>(*services->audio); }

  std::unique_ptr<engine::Services> services;
  std::unique_ptr<engine::World> world;

 private:
  std::filesystem::path root_;
  std::filesystem::path resources_;
};
