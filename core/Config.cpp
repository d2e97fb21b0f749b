/*
 * Turns JSON text into configuration tables. The text is parsed without exceptions and handed to
 * the table's own ReadJson, which copies the members it recognises. Bad syntax or a wrong overall
 * shape fails the whole table, while one member of the wrong type is skipped and keeps its
 * default.
 */
#include "core/Config.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Resources.h"

using nlohmann::ordered_json;

bool Config::ParseInto(Config& table, const std::string& json) {
  ordered_json doc = ordered_json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return false;
  return table.ReadJson(doc);
}

std::optional<std::string> Config::LoadText(const std::string& path) {
  if (!engine::World::HasCurrent()) return std::nullopt;
  return engine::World::Current().resources().LoadText(path);
}

void Config::LogLoadFailure(const char* reason, const std::string& what) {
  engine::Log::Error(std::string("Config: cannot load table \"") + what + "\": " + reason);
}

namespace {
template <class V>
void Member(const ordered_json& j, const char* name, V& out) {
  auto it = j.find(name);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    if (!it->is_array()) return;
    std::vector<std::string> list;
    // Elements that are not strings are dropped, so the list can be shorter than the array.
    for (const auto& e : *it)
      if (e.is_string()) list.push_back(e.get<std::string>());
    out = std::move(list);
  } else if constexpr (std::is_same_v<V, float>) {
    if (it->is_number()) out = it->get<float>();
  } else {
    // A number written as 3.0 does not count as an integer here, so the field keeps its default.
    if (it->is_number_integer()) out = it->get<V>();
  }
}
}  // namespace

bool LevelConfig::ReadJson(const ordered_json& j) {
  if (!j.is_object()) return false;
  auto datas = j.find("Datas");
  // Without "Datas" the table keeps its single default record; an empty array leaves it with none.
  if (datas == j.end()) return true;
  if (!datas->is_array()) return false;
  // Filled aside, so a bad record leaves Datas unchanged.
  std::vector<LevelData> list;
  for (const auto& e : *datas) {
    if (!e.is_object()) return false;
    LevelData d;
    Member(e, "ID", d.ID);
    Member(e, "Distance", d.Distance);
    Member(e, "TotalDistance", d.TotalDistance);
    Member(e, "BuffCount", d.BuffCount);
    Member(e, "DeBuffCount", d.DeBuffCount);
    Member(e, "BuffTemplates", d.BuffTemplates);
    Member(e, "DeBuffTemplates", d.DeBuffTemplates);
    list.push_back(std::move(d));
  }
  Datas = std::move(list);
  return true;
}
