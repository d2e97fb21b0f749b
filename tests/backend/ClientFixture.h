#pragma once
// A headless world with real HTTP, secure storage in a temporary folder and a loopback server
// that records every request. Frames are stepped with a fixed dt; waits are bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "backend/Plarix.h"
#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/platform/CurlHttp.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/LoopbackServer.h"

namespace backendtest {

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = BuildSettings::Current();
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() /
           ("backend-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
    services_ = std::make_unique<engine::Services>(engine::Services::Headless(dir_));
    world_ = std::make_unique<engine::World>(services_.get());
    world_->SetFixedStep(1.0f / 60.0f);
    ASSERT_TRUE(server_.ok());
    auto& settings = BuildSettings::Current();
    settings.IsTest = true;
    settings.platform = engine::Platform::Android;
    settings.TestServerAddress = server_.BaseUrl() + "/bogsprint/v1";
    settings.ProductionServerAddress = server_.BaseUrl() + "/api/v1";
  }

  void TearDown() override {
    world_.reset();
    services_.reset();
    server_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    BuildSettings::Current() = saved_;
  }

  PlarixApi::Plarix& plarix() { return *PlarixApi::Plarix::Instance(); }
  engine::World& world() { return *world_; }
  engine::HttpClient& http() { return *services_->http; }

  // Steps frames until `done` holds, waiting on socket activity between frames; false after
  // maxFrames frames.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    return testsupport::StepUntil(*world_, done, maxFrames);
  }
  // Steps until no exchange is in flight, then one more frame for routines to resume.
  bool Settle() {
    const bool ok = StepUntil([&] { return http().inFlight() == 0; });
    world_->Step(1.0f / 60.0f);
    return ok;
  }

  testsupport::LoopbackServer server_;
  std::filesystem::path dir_;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<engine::World> world_;
  BuildSettings saved_;
};

// A JSON answer envelope around `data` (raw JSON text).
inline std::string Answer(bool success, const std::string& data, const std::string& code = "0") {
  return R"({"code":")" + code + R"(","msg":"m","success":)" + (success ? "true" : "false") +
         R"(,"data":)" + data + "}";
}

}  // namespace backendtest
