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

namespace wallettest {

class MemoryStore : public engine::SecureStorage {
 public:
  std::optional<std::string> Get(const std::string& key) override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Set(const std::string& key, const std::string& value) override {
    ++writes[key];
    values[key] = value;
    return true;
  }
  bool Delete(const std::string& key) override { return values.erase(key) > 0; }

  std::map<std::string, std::string> values;
  std::map<std::string, int> writes;
};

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
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    return testsupport::StepUntil(*world_, done, maxFrames);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<engine::World> world_;
  MemoryStore* store_ = nullptr;
  BuildSettings saved_;
};

}  // namespace wallettest
