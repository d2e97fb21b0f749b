#pragma once
// Animation curves: a float of time given by keys with tangents (cubic Hermite between keys),
// and what happens before the first key and after the last one (wrap modes).
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

enum class WrapMode { Clamp, Loop, PingPong };

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;   // slope arriving at the key
  float outTangent = 0;  // slope leaving the key
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys, WrapMode pre = WrapMode::Clamp,
                          WrapMode post = WrapMode::Clamp);

  // A straight curve from (t0, v0) to (t1, v1): both tangents carry the line's slope.
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);

  // Empty curve: 0. One key (or keys all at one time): that key's value everywhere. Otherwise
  // the wrap mode maps a time outside the keys back into them, then the segment holding the
  // time is evaluated. An infinite tangent on either side of a segment makes it a step that
  // holds the left key's value.
  float Evaluate(float time) const;

  // Keeps the keys sorted by time; returns the index of the new key.
  int AddKey(Keyframe key);
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

  WrapMode preWrapMode = WrapMode::Clamp;
  WrapMode postWrapMode = WrapMode::Clamp;

  // `{"keys":[[t,v,in,out],...],"pre":"Clamp","post":"Loop"}`; a key may leave out its
  // tangents ([t, v]: flat); "pre"/"post" default to Clamp. Nothing when malformed.
  static std::optional<AnimationCurve> FromJson(const nlohmann::ordered_json& j);
  static std::optional<AnimationCurve> FromJson(const nlohmann::json& j);
  static std::optional<AnimationCurve> Parse(std::string_view text);

 private:
  std::vector<Keyframe> keys_;
};

std::optional<WrapMode> WrapModeFromName(std::string_view name);

}  // namespace engine
