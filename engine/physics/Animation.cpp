/*
 * Reads curve, animator and post-processing fields from template data and carries them over to
 * clones. Integer parameters live in a map that Read() seeds and SetInteger() updates, calling one
 * listener on a change. Missing or unreadable fields leave the values already there.
 */
#include "engine/physics/Animation.h"

#include "engine/Log.h"
#include "engine/Template.h"

namespace engine {

bool ReadCurve(const FieldReader& fields, std::string_view name, AnimationCurve& out) {
  const auto* j = fields.Raw(name);
  if (!j) return false;
  auto curve = AnimationCurve::FromJson(*j);
  if (!curve) {
    Log::Warning("Curve field \"" + std::string(name) + "\" is malformed; ignored");
    return false;
  }
  out = std::move(*curve);
  return true;
}

int Animator::GetInteger(std::string_view name) const {
  auto it = integers_.find(name);
  return it == integers_.end() ? 0 : it->second;
}

void Animator::SetInteger(std::string_view name, int value) {
  auto it = integers_.find(name);
  if (it == integers_.end()) it = integers_.emplace(std::string(name), 0).first;
  const int old = it->second;  // an unset parameter reads 0, so setting it to 0 changes nothing
  it->second = value;
  // The value is stored before the call, so a listener that calls GetInteger() sees the new one.
  if (old != value && onIntegerChanged) onIntegerChanged(it->first, value);
}

void Animator::Read(FieldReader& fields) {
  const auto* j = fields.Raw("integers");
  if (!j || !j->is_object()) return;
  for (const auto& [name, value] : j->items()) {
    int v = 0;
    // Starting values go straight into the map without calling the listener; an entry that does
    // not convert is skipped and the others still load.
    if (FieldReader::Convert(value, v)) integers_[name] = v;
  }
}

std::unique_ptr<Component> Animator::Clone() const {
  auto c = std::make_unique<Animator>();
  c->integers_ = integers_;  // the listener belongs to whoever poses the original
  return c;
}

void PostProcessVolume::Read(FieldReader& fields) {
  const auto* j = fields.Raw("colorGrading");
  if (!j || !j->is_object()) return;
  FieldReader grading(*j);
  grading.Get("active", profile.colorGrading.active);
  grading.Get("saturation", profile.colorGrading.saturation);
}

std::unique_ptr<Component> PostProcessVolume::Clone() const {
  auto c = std::make_unique<PostProcessVolume>();
  c->profile = profile;
  return c;
}

}  // namespace engine
