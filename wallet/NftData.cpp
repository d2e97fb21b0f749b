#include "wallet/NftData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "backend/Plarix.h"

namespace {

// The largest bonus a configuration entry can give (the built-in table tops out at 6).
constexpr double kMaxBonus = 100.0;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Built-in bonuses, used only while no configuration has been loaded.
float BuiltInBonus(const std::string& level) {
  struct Entry {
    std::string_view level;
    float bonus;
  };
  static constexpr Entry kTable[] = {{"free", 0.0f},     {"dash", 0.5f}, {"lucky", 1.0f},
                                     {"uncommon", 1.8f}, {"rare", 3.0f}, {"epic", 6.0f}};
  for (const auto& entry : kTable) {
    if (entry.level == level) return entry.bonus;
  }
  return 0.0f;
}

float CommissionBonus(std::string_view commission) {
  std::string digits;
  for (const char c : commission) {
    if (c != '%') digits.push_back(c);
  }
  double percent = 0;
  const auto* end = digits.data() + digits.size();
  const auto res = std::from_chars(digits.data(), end, percent);
  if (digits.empty() || res.ec != std::errc() || res.ptr != end) return 0.0f;
  // from_chars also reads "nan", "inf" and exponents; a bonus that is not a finite number would
  // poison the run's score.
  const double fraction = percent / 100.0;
  if (!std::isfinite(fraction)) return 0.0f;
  // A configured bonus stays where a run's score can carry it: no malus, at most +10,000 %.
  return static_cast<float>(std::clamp(fraction, 0.0, kMaxBonus));
}

}  // namespace

float NftData::GetAddtion() const {
  return GetAddtion(PlarixApi::Plarix::MurboConfigListResultDatas);
}

float NftData::GetAddtion(
    const std::vector<PlarixApi::MurboConfigListResultData>& configuration) const {
  const auto level = std::find_if(data.attributes.begin(), data.attributes.end(),
                                  [](const NftAttribute& a) { return a.trait_type == "level"; });
  if (level == data.attributes.end()) return 0.0f;
  const std::string quality = Lower(level->value);
  if (configuration.empty()) return BuiltInBonus(quality);
  for (const auto& entry : configuration) {
    if (Lower(entry.qualities) == quality) return CommissionBonus(entry.commission);
  }
  return 0.0f;
}
