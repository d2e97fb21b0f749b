#pragma once
// A picture sequence for the on-screen swipe hints, 0.03 s a picture, looping.
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Object.h"
#include "engine/ui/Widgets.h"

class GuideAnima : public engine::Component {
 public:
  // Resource paths of the frames, in order.
  std::vector<std::string> guideSprites;
  engine::ui::Image* guideImage = nullptr;

  void Start() override { ResetAni(); }
  void Update() override { UpdateAni(engine::GetTime().deltaTime); }
  void Read(engine::FieldReader& fields) override;

  void ResetAni();
  void UpdateAni(float deltaTime);
  float timing() const { return _timing; }
  int shownFrame() const { return _shown; }

 private:
  float _timing = 0;
  int _shown = -1;
};
