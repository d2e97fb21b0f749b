/*
 * Adds up frame time and divides it into a picture index; past the last picture both time and
 * index restart at zero, dropping the remainder.
 */
#include "run/GuideAnima.h"

#include "engine/Template.h"

void GuideAnima::Read(engine::FieldReader& fields) {
  fields.Get("guideSprites", guideSprites);
  fields.Get("guideImage", guideImage);
}

void GuideAnima::ResetAni() {
  _timing = 0;
  UpdateAni(0);
}

void GuideAnima::UpdateAni(float deltaTime) {
  _timing += deltaTime;
  int index = static_cast<int>(_timing / 0.03f);
  if (index >= static_cast<int>(guideSprites.size())) {
    _timing = 0;
    index = 0;
  }
  _shown = index;
  // With an empty list index 0 is out of range too, and the image is left alone.
  if (guideImage && index < static_cast<int>(guideSprites.size())) {
    guideImage->sprite = {};
    guideImage->spritePath = guideSprites[index];
  }
}
