#pragma once
// Shared helpers of the engine core tests: a world with a fixed step, a journal of hooks, and a
// temporary resources folder the test fills with JSON files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Services.h"

namespace enginetest {

// Hooks write "<tag>.<Hook>" lines here, in call order.
struct Journal {
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
  // Lines containing `fragment`, in order.
  std::vector<std::string> Only(const std::string& fragment) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(fragment) != std::string::npos) out.push_back(l);
    return out;
  }
  void Clear() { lines.clear(); }
};

class Recorder : public engine::Component {
 public:
  Recorder() = default;
  Recorder(Journal* j, std::string tag) : journal(j), tag(std::move(tag)) {}
  Journal* journal = nullptr;
  std::string tag;
  void Log(const char* hook) {
    if (journal) journal->Add(tag + "." + hook);
  }
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Update() override { Log("Update"); }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
};

// A folder of resource files, removed at the end of the test.
class TempResources {
 public:
  TempResources() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("engine_core_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(root_);
  }
  ~TempResources() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Write(const std::string& relative, const std::string& contents) {
    auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A world on its own services with a fixed 1/4 s step (exact in binary) and resources in a
// temporary folder.
class WorldTest : public ::testing::Test {
 protected:
  WorldTest() {
    services.resources = std::make_unique<engine::Resources>(files.root());
    world = std::make_unique<engine::World>(&services);
    world->SetFixedStep(0.25f);
  }
  ~WorldTest() override { world.reset(); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world->Step(0);
  }

  TempResources files;
  engine::Services services;
  std::unique_ptr<engine::World> world;
  Journal journal;
};

}  // namespace enginetest
