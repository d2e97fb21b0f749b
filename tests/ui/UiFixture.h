/*
 * Gives each test case its own folder, services and world, built in that order because the
 * services read from the folder and the world points at the services. A test writes a layout with
 * Write, loads it, then advances the world with Frame, one sixtieth of a second at a time.
 */
#pragma once
// A headless world whose resources are a temporary folder: the screen layouts a test writes,
// plus copies of the game's own dialog and overlay layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/ui/Register.h"
#include "tests/support/TempDir.h"
#include "ui/Register.h"

class UiFrameworkWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ui::RegisterUiComponents();
    RegisterUiFrameworkComponents();
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(dir.path() / "res" / "UI");
    std::filesystem::create_directories(dir.path() / "res" / "Scenes");
    for (const char* name : {"NormalTipUI", "LoadingUI"})
      std::filesystem::copy_file(
          std::filesystem::path(ENDLESS_RESOURCES_DIR) / "UI" / (std::string(name) + ".json"),
          dir.path() / "res" / "UI" / (std::string(name) + ".json"));
    services = std::make_unique<engine::Services>(
        engine::Services::Headless(dir.path() / "data", dir.path() / "res"));
    world = std::make_unique<engine::World>(services.get());
    world->SetFixedStep(1.f / 60);
  }
  void TearDown() override {
    // The world was given a raw pointer to the services, so it must be gone before they are.
    world.reset();
    services.reset();
  }

  void Write(const std::string& path, const std::string& json) {
    // The stream is a temporary: the file is flushed and closed when this statement ends, so a
    // test can load it on its next line.
    std::ofstream(dir.path() / "res" / (path + ".json")) << json;
  }
  void Frame() { world->Step(1.f / 60); }

  testsupport::TempDir dir;
  std::unique_ptr<engine::Services> services;
  std::unique_ptr<engine::World> world;
};
