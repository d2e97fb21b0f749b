/*
 * Keeps the camera at a fixed world offset from a target and drives the colour effects of a
 * post-process volume. SetTarget measures the offset, and LateUpdate reapplies it each time it
 * runs.
 */
#include "run/CameraCtrl.h"

#include "engine/Template.h"
#include "engine/physics/Animation.h"

void CameraCtrl::Read(engine::FieldReader& fields) {
  fields.Get("Target", Target);
  fields.Get("volume", volume);
}

void CameraCtrl::Awake() {
  if (!volume) volume = gameObject().GetComponent<engine::PostProcessVolume>();
  SetTarget(Target.Get());
}

void CameraCtrl::SetTarget(engine::GameObject* target) {
  Target = target ? target->ref() : engine::Ref<engine::GameObject>();
  // Measured from where both stand now, so place them first: camera (0,5,-8) and target (0,0,2)
  // give (0,5,-10). Without a target the camera stays put.
  if (target) _offset = gameObject().position() - target->position();
}

void CameraCtrl::LateUpdate() {
  if (engine::GameObject* t = Target.Get()) gameObject().SetPosition(t->position() + _offset);
}

void CameraCtrl::SetGray(bool state) {
  // The world's ready step calls this before the camera below it has woken.
  if (!volume) volume = gameObject().GetComponent<engine::PostProcessVolume>();
  if (volume) volume->profile.GetSetting<engine::ColorGrading>()->active = state;
}

void CameraCtrl::PickOut(engine::GameObject* target) {
  if (!volume) volume = gameObject().GetComponent<engine::PostProcessVolume>();
  if (volume)
    volume->profile.pickedOut = target ? target->ref() : engine::Ref<engine::GameObject>();
}
