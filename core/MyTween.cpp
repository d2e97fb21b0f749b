/*
 * Blends a transform property from a start to an end value, one coroutine step per frame. Play
 * picks the property by TweenMode; each variant gives Launch a setter and its two values, and
 * Launch writes the start value and starts Runing, whose update samples the curve through Blend.
 * Play stops the running routine before starting another, while PlayPos, PlayScale and PlayAngle
 * leave that to their caller.
 */
#include "core/MyTween.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/Template.h"

void MyTween::OnEnable() {
  if (PlayOnEnable) Play();
}

void MyTween::Play() {
  Stop();
  switch (TweenMode) {
    case Mode::Position:
      PlayPos();
      break;
    case Mode::Scale:
      PlayScale();
      break;
    case Mode::EulerAngles:
      PlayAngle();
      break;
    case Mode::None:
      break;
  }
}

void MyTween::Stop() {
  if (_runingRoutine) StopRoutine(_runingRoutine);
  _runingRoutine = {};
}

std::optional<engine::Vec3> MyTween::Blend(engine::Vec3 start, engine::Vec3 end, float p) const {
  if (!Curve) return std::nullopt;
  float t = Curve->Evaluate(p);
  if (std::isnan(t)) t = 0;  // a zero TimeScale at time 0 gives 0/0
  // From 0 to 10, a curve value of 0.25 gives 2.5, and 1.2 is cut to 1 and gives 10, so a curve
  // cannot overshoot either end.
  t = engine::Clamp01(t);
  return start + (end - start) * t;
}

void MyTween::Launch(std::function<void(engine::Vec3)> apply, engine::Vec3 start,
                     engine::Vec3 end) {
  apply(start);
  auto update = [this, apply, start, end](float p) {
    auto value = Blend(start, end, p);
    if (!value) return false;
    apply(*value);
    return true;
  };
  // The completion that jumps to the end value is reached only when Blend returns nothing. With a
  // curve the routine keeps stepping until it is stopped.
  _runingRoutine = StartRoutine(Runing(update, [apply, end] { apply(end); }));
}

void MyTween::PlayPos() {
  engine::GameObject& obj = gameObject();
  if (TweenSpoce == Spoce::Local)
    Launch([&obj](engine::Vec3 v) { obj.SetLocalPosition(v); }, StartPos, EndPos);
  else
    Launch([&obj](engine::Vec3 v) { obj.SetPosition(v); }, StartPos, EndPos);
}

void MyTween::PlayScale() {
  engine::GameObject& obj = gameObject();
  Launch([&obj](engine::Vec3 v) { obj.SetLocalScale(v); }, StartScale, EndScale);
}

namespace {
// Euler angles in degrees of a rotation built as Mat3::FromEuler builds it (Ry * Rx * Rz).
engine::Vec3 ToEuler(const engine::Mat3& r) {
  constexpr float kDeg = 180.f / 3.14159265358979f;
  // In this rotation order m[1][2] is -sin(x). Rounding can push it slightly past 1, where asin
  // would return NaN, hence the clamp.
  float sx = std::clamp(-r.m[1][2], -1.f, 1.f);
  float x = std::asin(sx);
  // Beyond about 89.2 degrees cos(x) is close to zero, and the terms used below for yaw and roll
  // nearly vanish.
  if (std::abs(sx) > 0.9999f)  // looking straight up or down: fold the roll into the yaw
    return {x * kDeg, std::atan2(-r.m[2][0], r.m[0][0]) * kDeg, 0};
  return {x * kDeg, std::atan2(r.m[0][2], r.m[2][2]) * kDeg,
          std::atan2(r.m[1][0], r.m[1][1]) * kDeg};
}

// World Euler angles: the parents' rotation is taken out of the wanted world rotation.
void SetWorldEuler(engine::GameObject& obj, engine::Vec3 angles) {
  if (!obj.parent()) {
    obj.SetLocalEulerAngles(angles);
    return;
  }
  // World rotation is parent times local, and the transpose of a rotation is its inverse. With a
  // parent yaw of 30 and a wanted yaw of 90, the local yaw is 60. The parent is read at each step,
  // so its turning is compensated too.
  engine::Mat3 local = obj.parent()->worldRotation().Transposed() * engine::Mat3::FromEuler(angles);
  obj.SetLocalEulerAngles(ToEuler(local));
}
}  // namespace

void MyTween::PlayAngle() {
  engine::GameObject& obj = gameObject();
  if (TweenSpoce == Spoce::Local)
    Launch([&obj](engine::Vec3 v) { obj.SetLocalEulerAngles(v); }, StartAngle, EndAngle);
  else
    Launch([&obj](engine::Vec3 v) { SetWorldEuler(obj, v); }, StartAngle, EndAngle);
}

engine::Routine MyTween::Runing(std::function<bool(float)> update, std::function<void()> complate) {
  float elapsed = 0;
  for (;;) {
    // The scaled frame time: a paused game freezes tweens.
    elapsed += engine::GetTime().deltaTime;
    // Seconds become curve time here: with TimeScale 2 and frames of 0.02, update gets 0.01, then
    // 0.02.
    if (!update(elapsed / TimeScale)) {
      if (complate) complate();
      co_return;
    }
    co_await engine::NextFrame{};
  }
}

namespace {
// An enumeration field, by number or by name ("Position", "Local").
template <class E, size_t N>
void ReadEnum(engine::FieldReader& fields, std::string_view name, E& out,
              const std::string_view (&names)[N]) {
  // Stays -1 for an unknown name, which fails the range check below just as an index of N or more
  // does; the field then keeps its value.
  int value = -1;
  std::string text;
  if (fields.Get(name, text)) {
    for (size_t i = 0; i < N; ++i)
      if (names[i] == text) value = int(i);
  } else if (!fields.Get(name, value)) {
    return;
  }
  if (value >= 0 && value < int(N))
    out = static_cast<E>(value);
  else
    engine::Log::Warning("MyTween: unknown " + std::string(name) + "; ignored");
}
// The position in each list is cast to the enumeration, so the order must match the enumerators'
// values.
constexpr std::string_view kModeNames[] = {"None", "Position", "Scale", "EulerAngles"};
constexpr std::string_view kSpoceNames[] = {"World", "Local"};
}  // namespace

void MyTween::Read(engine::FieldReader& fields) {
  if (const auto* curve = fields.Raw("Curve")) {
    // A malformed curve clears the earlier one, whereas a missing field leaves it in place.
    Curve = engine::AnimationCurve::FromJson(*curve);
    if (!Curve) engine::Log::Warning("MyTween: Curve is malformed; the tween will jump to its end");
  }
  ReadEnum(fields, "TweenMode", TweenMode, kModeNames);
  ReadEnum(fields, "TweenSpoce", TweenSpoce, kSpoceNames);
  fields.Get("PlayOnEnable", PlayOnEnable);
  fields.Get("TimeScale", TimeScale);
  fields.Get("StartPos", StartPos);
  fields.Get("EndPos", EndPos);
  fields.Get("StartScale", StartScale);
  fields.Get("EndScale", EndScale);
  fields.Get("StartAngle", StartAngle);
  fields.Get("EndAngle", EndAngle);
}
