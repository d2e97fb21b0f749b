#pragma once
// Configuration tables read from JSON resources, loaded once per class and kept for the life of
// the process.
//
//   auto levels = Config::Load<LevelConfig>();  // null when the resource cannot be read
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/TypeName.h"

class Config {
 public:
  virtual ~Config() = default;

  // The resource path of the table's JSON text; the base has none.
  virtual std::optional<std::string> GetPath() const { return std::nullopt; }

  // A new T read from `json`, members matched by name (each table reads its own in ReadJson;
  // members the text leaves out keep T's defaults). Null when the text is not JSON.
  template <class T>
  std::shared_ptr<T> Parse(const std::string& json) const;

  // The cached table of class T, else loaded from T's resource and cached. Null, with a log
  // line, when the path or the resource is missing or unreadable; nothing is cached then.
  template <class T>
  static std::shared_ptr<T> Load();

 protected:
  // Sets the members `j` names; false when it has the wrong shape.
  virtual bool ReadJson(const nlohmann::ordered_json& j) = 0;

 private:
  static bool ParseInto(Config& table, const std::string& json);
  static std::optional<std::string> LoadText(const std::string& path);
  static void LogLoadFailure(const char* reason, const std::string& what);

  static inline std::map<std::type_index, std::shared_ptr<Config>> _configDic;
};

template <class T>
std::shared_ptr<T> Config::Parse(const std::string& json) const {
  auto table = std::make_shared<T>();
  if (!ParseInto(*table, json)) return nullptr;
  return table;
}

template <class T>
std::shared_ptr<T> Config::Load() {
  static_assert(std::is_base_of_v<Config, T>, "Config::Load<T>: T derives from Config");
  if (auto found = _configDic.find(typeid(T)); found != _configDic.end())
    return std::static_pointer_cast<T>(found->second);
  T probe;  // serves only to find the path
  auto path = probe.GetPath();
  if (!path) {
    LogLoadFailure("has no resource path", core_detail::PlainClassName(typeid(T)));
    return nullptr;
  }
  auto text = LoadText(*path);
  if (!text) {
    LogLoadFailure("resource is missing", *path);
    return nullptr;
  }
  auto table = probe.template Parse<T>(*text);
  if (!table) {
    LogLoadFailure("resource is not a readable table", *path);
    return nullptr;
  }
  _configDic[typeid(T)] = table;
  return table;
}

struct LevelData {
  int32_t ID = 0;
  float Distance = 0;
  float TotalDistance = 0;
  int32_t BuffCount = 0;
  int32_t DeBuffCount = 0;
  std::vector<std::string> BuffTemplates;    // resource names of power-up objects
  std::vector<std::string> DeBuffTemplates;  // resource names of hindering objects
};

// A table of level records. The road chooses its chunks by fixed rules and does not read it.
class LevelConfig : public Config {
 public:
  std::vector<LevelData> Datas{LevelData{}};

  std::optional<std::string> GetPath() const override { return "GameConfig/LevelConfig"; }

 protected:
  bool ReadJson(const nlohmann::ordered_json& j) override;
};
