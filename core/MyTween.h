#pragma once
// Animates its own object's position, scale or Euler angles from a start value toward an end
// value along a curve. Starts itself whenever the object becomes active (PlayOnEnable) and then
// steps every frame until stopped, restarted or deactivated; the curve's wrap modes decide what
// happens past its last key. Configured in layouts; no code needs to call it.
#include <functional>
#include <optional>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/physics/Curve.h"

class MyTween : public engine::Component {
 public:
  enum class Mode { None = 0, Position = 1, Scale = 2, EulerAngles = 3 };
  enum class Spoce { World = 0, Local = 1 };

  // Curve time -> blend factor. Absent: the tween jumps to its end value on its first step.
  std::optional<engine::AnimationCurve> Curve;
  Mode TweenMode = Mode::None;
  Spoce TweenSpoce = Spoce::Local;
  bool PlayOnEnable = true;
  float TimeScale = 1;  // seconds per unit of curve time
  engine::Vec3 StartPos{0, 0, 0}, EndPos{0, 0, 0};
  engine::Vec3 StartScale{1, 1, 1}, EndScale{1, 1, 1};
  engine::Vec3 StartAngle{0, 0, 0}, EndAngle{0, 0, 0};

  void Play();
  void Stop();
  void PlayPos();
  void PlayScale();
  void PlayAngle();

  // The per-frame routine: `update` gets the curve time and answers false when it cannot step
  // (no curve); the routine then ends with `complate`.
  engine::Routine Runing(std::function<bool(float)> update, std::function<void()> complate);

  // start + (end - start) * Curve(p), the factor clamped to [0, 1]; nothing without a curve.
  std::optional<engine::Vec3> Blend(engine::Vec3 start, engine::Vec3 end, float p) const;

  void OnEnable() override;
  void Read(engine::FieldReader& fields) override;

 private:
  void Launch(std::function<void(engine::Vec3)> apply, engine::Vec3 start, engine::Vec3 end);

  engine::RoutineHandle _runingRoutine;
};
