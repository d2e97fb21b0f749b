#pragma once
// The follow camera: a fixed offset from the runner, and the grey look when the run fails with
// what killed the runner picked out of it.
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class PostProcessVolume;
}

class CameraCtrl : public engine::Component {
 public:
  engine::Ref<engine::GameObject> Target;
  engine::PostProcessVolume* volume = nullptr;

  void Awake() override;
  void LateUpdate() override;
  void Read(engine::FieldReader& fields) override;

  void SetTarget(engine::GameObject* target);
  void SetGray(bool state);
  // The object the picture picks out while grey (nullptr: none).
  void PickOut(engine::GameObject* target);
  engine::Vec3 offset() const { return _offset; }

 private:
  engine::Vec3 _offset{};
};
