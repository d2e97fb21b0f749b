/*
 * Checks how configuration tables get from resource files into objects, either by path through
 * Config::Load or straight from JSON text through Parse. Config::Load hands back the same object
 * once a table has loaded, even if the file changes later. That cache belongs to the process
 * rather than to a world, so a test that needs a first load must use a table class no earlier test
 * has loaded.
 */
#include "core/Config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CoreWorld.h"
#include "core/ProjectConfig.h"
#include "engine/Resources.h"

namespace {

// Tables of the tests' own, so the process-wide cache starts empty for them.
class CachedTable : public Config {
 public:
  int value = 0;
  std::optional<std::string> GetPath() const override { return "Tables/Cached"; }

 protected:
  bool ReadJson(const nlohmann::ordered_json& j) override {
    // Returning false rejects the whole table. A missing "value" falls back to 0, but one of the
    // wrong type makes the JSON library throw.
    if (!j.is_object()) return false;
    value = j.value("value", 0);
    return true;
  }
};
// Shares the reader of its base but has its own path, so a load of the base table cannot satisfy
// it.
class LateTable : public CachedTable {
 public:
  std::optional<std::string> GetPath() const override { return "Tables/Late"; }
};
class PathlessTable : public CachedTable {
 public:
  std::optional<std::string> GetPath() const override { return std::nullopt; }
};

class ConfigTest : public CoreWorld {
 protected:
  void SetUp() override {
    CoreWorld::SetUp();
    // The base SetUp() has already booted on the game's resources, and this call only records the
    // new folder; the second Boot() makes the services use it.
    UseOwnResources();
    Boot();
  }
};

TEST_F(ConfigTest, TablesAreReadOnceAndKept) {
  WriteResource("Tables/Cached.json", R"({"value": 7})");
  auto first = Config::Load<CachedTable>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, 7);
  WriteResource("Tables/Cached.json", R"({"value": 8})");
  // With the file changed and the resource cache emptied, a value that is still 7 can only come
  // from the table cache.
  services->resources->ClearCache();
  EXPECT_EQ(Config::Load<CachedTable>(), first);
  EXPECT_EQ(first->value, 7);
}

// Tries a missing file, then JSON cut off after the colon, then a valid file. The last succeeds
// only if neither failure was remembered.
TEST_F(ConfigTest, FailedLoadsCacheNothing) {
  engine::LogCapture log;
  EXPECT_EQ(Config::Load<LateTable>(), nullptr);
  EXPECT_TRUE(log.Contains("Tables/Late"));
  WriteResource("Tables/Late.json", "{\"value\": ");
  EXPECT_EQ(Config::Load<LateTable>(), nullptr);
  WriteResource("Tables/Late.json", R"({"value": 3})");
  auto table = Config::Load<LateTable>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->value, 3);

  EXPECT_EQ(Config::Load<PathlessTable>(), nullptr);
  EXPECT_TRUE(log.Contains("PathlessTable"));
}

TEST(LevelConfig, ReadsRecordsByMemberName) {
  EXPECT_EQ(LevelConfig().Datas.size(), 1u);  // a new table holds one empty record
  // The unknown member "x" is ignored, and the empty second record takes the defaults.
  auto table = LevelConfig().Parse<LevelConfig>(
      R"({"Datas": [{"ID": 2, "Distance": 12.5, "BuffTemplates": ["Obstacle/Rush"], "x": 1}, {}]})");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Datas.size(), 2u);
  EXPECT_EQ(table->Datas[0].ID, 2);
  EXPECT_FLOAT_EQ(table->Datas[0].Distance, 12.5f);
  EXPECT_EQ(table->Datas[0].BuffTemplates, (std::vector<std::string>{"Obstacle/Rush"}));
  EXPECT_EQ(table->Datas[1].DeBuffCount, 0);
  // A "Datas" that is not an array rejects the table instead of giving an empty one.
  EXPECT_EQ(LevelConfig().Parse<LevelConfig>(R"({"Datas": 5})"), nullptr);
}

class GameResources : public CoreWorld {};

TEST_F(GameResources, ShippedTablesAndProjectSettingsLoad) {
  auto levels = Config::Load<LevelConfig>();
  ASSERT_NE(levels, nullptr);
  EXPECT_GE(levels->Datas.size(), 1u);
  auto project = ProjectConfig::Instance();
  ASSERT_TRUE(project);
  EXPECT_FALSE(project->WalletSDKSetting.AppName.empty());
  EXPECT_FALSE(project->WalletSDKSetting.WebSiteUrl.empty());
  for (const char* clip : {"Sound/background", "Sound/end", "Sound/eat"})
    EXPECT_TRUE(services->resources->AudioClipPath(clip)) << clip;
}

TEST_F(ConfigTest, MissingProjectSettingsGiveNothing) {
  // The test's own folder holds no project settings, so the result is empty and the log says what
  // was missing.
  engine::LogCapture log;
  EXPECT_FALSE(ProjectConfig::Instance());
  EXPECT_TRUE(log.Contains("ProjectConfig"));
}

}  // namespace
