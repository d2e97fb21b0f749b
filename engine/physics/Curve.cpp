/*
 * Turns keys into a float of time and builds such curves from key lists or JSON. Both the
 * constructor and AddKey() keep the keys sorted by time, which the binary search in Evaluate()
 * relies on. Evaluate() settles degenerate curves and non-finite times first, wraps a time outside
 * the keys back into their range, then blends the two keys around it. The JSON entry points share
 * one parser that returns nothing at the first malformed member.
 */
#include "engine/physics/Curve.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys, WrapMode pre, WrapMode post)
    : preWrapMode(pre), postWrapMode(post), keys_(std::move(keys)) {
  // Stable, so keys at the same time keep their given order, as repeated AddKey() calls would
  // leave them; Evaluate() starts the next segment from the last of them.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.f;
  return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

int AnimationCurve::AddKey(Keyframe key) {
  auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                             [](float t, const Keyframe& k) { return t < k.time; });
  at = keys_.insert(at, key);
  return static_cast<int>(at - keys_.begin());
}

namespace {

// Non-negative remainder, so times before the first key wrap like times after the last.
float PositiveMod(float x, float m) {
  // fmod keeps the sign of x: fmod(-1, 4) is -1, which becomes 3.
  float r = std::fmod(x, m);
  return r < 0 ? r + m : r;
}

float Wrap(float time, float first, float last, WrapMode mode) {
  float span = last - first;
  switch (mode) {
    case WrapMode::Clamp:
      return std::clamp(time, first, last);
    case WrapMode::Loop:
      return first + PositiveMod(time - first, span);
    case WrapMode::PingPong: {
      // One period runs there and back: with keys from 0 to 2, time 3 gives u = 3, past the span,
      // and maps to 4 - 3 = 1.
      float u = PositiveMod(time - first, 2 * span);
      return first + (u > span ? 2 * span - u : u);
    }
  }
  return time;
}

float Hermite(const Keyframe& a, const Keyframe& b, float time) {
  float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
  float s = (time - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  // Tangents are slopes per unit of time while s runs from 0 to 1, hence the factor dt. Halfway,
  // the four weights are 0.5, 0.125, 0.5 and -0.125.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  const float first = keys_.front().time, last = keys_.back().time;
  if (keys_.size() == 1 || last <= first) return keys_.front().value;
  // An infinite time would become NaN in fmod. Minus infinity gives the first key's value; plus
  // infinity and NaN give the last key's.
  if (!std::isfinite(time)) return time < 0 ? keys_.front().value : keys_.back().value;
  if (time < first)
    time = Wrap(time, first, last, preWrapMode);
  else if (time > last)
    time = Wrap(time, first, last, postWrapMode);
  // First key strictly after `time`; the segment is the one before it.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
  if (next == keys_.begin()) return keys_.front().value;
  if (next == keys_.end()) return keys_.back().value;
  return Hermite(*(next - 1), *next, time);
}

std::optional<WrapMode> WrapModeFromName(std::string_view name) {
  if (name == "Clamp") return WrapMode::Clamp;
  if (name == "Loop") return WrapMode::Loop;
  if (name == "PingPong") return WrapMode::PingPong;
  return std::nullopt;
}

namespace {

template <class Json>
std::optional<AnimationCurve> CurveFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  AnimationCurve curve;
  for (auto [member, mode] :
       {std::pair{"pre", &curve.preWrapMode}, std::pair{"post", &curve.postWrapMode}}) {
    auto it = j.find(member);
    if (it == j.end()) continue;
    if (!it->is_string()) return std::nullopt;
    auto m = WrapModeFromName(it->template get<std::string>());
    if (!m) return std::nullopt;
    *mode = *m;
  }
  auto keys = j.find("keys");
  if (keys != j.end()) {
    if (!keys->is_array()) return std::nullopt;
    for (const auto& k : *keys) {
      if (!k.is_array() || (k.size() != 2 && k.size() != 4)) return std::nullopt;
      float v[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < k.size(); ++i) {
        if (!k[i].is_number()) return std::nullopt;
        v[i] = k[i].template get<float>();
      }
      // AddKey() sorts as it inserts, so the JSON may list its keys in any order.
      curve.AddKey({v[0], v[1], v[2], v[3]});
    }
  }
  return curve;
}

}  // namespace

std::optional<AnimationCurve> AnimationCurve::FromJson(const nlohmann::ordered_json& j) {
  return CurveFromJson(j);
}

std::optional<AnimationCurve> AnimationCurve::FromJson(const nlohmann::json& j) {
  return CurveFromJson(j);
}

std::optional<AnimationCurve> AnimationCurve::Parse(std::string_view text) {
  // With exceptions off, text that is not JSON comes back as a discarded value.
  auto j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return CurveFromJson(j);
}

}  // namespace engine
