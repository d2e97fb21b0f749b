#pragma once
// The look of scene objects: the animation controller with integer parameters, animation curves
// (engine/physics/Curve.h) and the post-processing settings the renderer reads.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "engine/physics/Curve.h"

namespace engine {

// Reads a curve field of a template (`{"keys":[[t,v,in,out],...],"pre":"Clamp","post":"Loop"}`).
// Returns whether the field was present and well formed; `out` is untouched otherwise.
bool ReadCurve(const FieldReader& fields, std::string_view name, AnimationCurve& out);

// Holds the animation state's integer parameters by name; the renderer poses the object from
// them. Template fields: "integers": {"Ani": 0, ...} (starting values).
class Animator : public Component {
 public:
  // Unknown names read 0.
  int GetInteger(std::string_view name) const;
  // Stores the value; the change listener hears about it only when the value differs.
  void SetInteger(std::string_view name, int value);
  const std::map<std::string, int, std::less<>>& integers() const { return integers_; }

  // Called with (name, new value) after a parameter changed; one listener (the renderer).
  std::function<void(const std::string&, int)> onIntegerChanged;

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;

 private:
  std::map<std::string, int, std::less<>> integers_;
};

// Colour grading of the picture. While `active`, the renderer applies `saturation` (-100 grey,
// 0 unchanged) to the whole frame.
struct ColorGrading {
  bool active = false;
  float saturation = -100;
};

struct PostProcessProfile {
  engine::ColorGrading colorGrading;
  // An object the frame picks out (what killed the runner): the renderer draws it in its own
  // colours whatever the grading, flashing and outlined. Empty: nothing is picked out.
  Ref<GameObject> pickedOut;

  // The setting of type T (only ColorGrading exists).
  template <class T>
  T* GetSetting();
};

template <>
inline engine::ColorGrading* PostProcessProfile::GetSetting<engine::ColorGrading>() {
  return &colorGrading;
}

// A post-processing volume; the camera's one decides the look of the frame.
// Template fields: "colorGrading": {"active": false, "saturation": -100}.
class PostProcessVolume : public Component {
 public:
  PostProcessProfile profile;

  void Read(FieldReader& fields) override;
  std::unique_ptr<Component> Clone() const override;
};

}  // namespace engine
