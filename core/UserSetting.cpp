/*
 * Converts the settings record to JSON and back through one member list, so writing and reading
 * cannot disagree on names. Members calls a visitor with each name and field; ToJson stores the
 * value, FromJson looks it up and checks its type.
 */
#include "core/UserSetting.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;

// The one member list, shared by writing and reading.
template <class Record, class Visit>
void Members(Record& r, Visit&& visit) {
  visit("SoundVolume", r.SoundVolume);
  visit("MusicVolume", r.MusicVolume);
  visit("isUpGuide", r.isUpGuide);
  visit("isDownGuide", r.isDownGuide);
  visit("isFirstGuide", r.isFirstGuide);
  visit("isFreeMurbo", r.isFreeMurbo);
  visit("isMoveGuide", r.isMoveGuide);
}

}  // namespace

std::string UserSetting::ToJson() const {
  ordered_json doc = ordered_json::object();
  Members(*this, [&](const char* name, const auto& value) { doc[name] = value; });
  return doc.dump();
}

std::optional<UserSetting> UserSetting::FromJson(const std::string& json) {
  // With exceptions off, bad text gives a discarded value, which is not an object and is refused
  // below.
  ordered_json doc = ordered_json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  UserSetting record;
  Members(record, [&](const char* name, auto& value) {
    auto it = doc.find(name);
    if (it == doc.end()) return;
    using V = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<V, bool>) {
      if (it->is_boolean()) value = it->template get<bool>();
    } else {
      // Accepts integers too: a stored 1 becomes 1.0f, while true or "1" leaves the default.
      if (it->is_number()) value = it->template get<V>();
    }
  });
  return record;
}
