/*
 * Plays a looping frame sequence by writing the current frame's path into an Image. Show, Update
 * and ResetAni all go through UpdateAni, which turns the accumulated time into a frame index.
 */
#include "ui/LoadingUI.h"

#include "engine/Template.h"

void LoadingUI::Show() {
  UIBase::Show();
  _timing = 0;
  UpdateAni(0);
}

void LoadingUI::Update() {
  UpdateAni(engine::GetTime().deltaTime);
}

void LoadingUI::Read(engine::FieldReader& fields) {
  fields.Get("loadImages", loadImages);
  fields.Get("loadingImage", loadingImage);
}

void LoadingUI::UpdateAni(float deltaTime) {
  _timing += deltaTime;
  size_t index = static_cast<size_t>(_timing / kFrameSeconds);
  // Also true for an empty list, so the time stays at 0 until there are frames.
  if (index >= loadImages.size()) {
    _timing = 0;
    index = 0;
  }
  engine::ui::Image* image = loadingImage.Get();
  if (!image || loadImages.empty()) return;
  if (image->spritePath != loadImages[index]) {
    image->spritePath = loadImages[index];
    image->sprite = nullptr;  // the renderer loads the new frame (cached per path)
  }
}

void LoadingUI::ResetAni() {
  _timing = 0;
  UpdateAni(0);
}
