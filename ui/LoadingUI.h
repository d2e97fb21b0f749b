#pragma once
// The animated waiting overlay a host screen embeds in its layout (referenced by a field of the
// host, never opened through the manager). The host shows it just before a backend or wallet
// call and hides it in the callback, on success and failure alike. Close() only hides it.
//
// Frames advance every 0.03 s of frame time; past the last frame the cycle restarts at frame 0
// and the overshoot is dropped.
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class LoadingUI : public UIBase {
 public:
  static constexpr float kFrameSeconds = 0.03f;

  // Picture resources of the frames, in order ("Loading/00", ...).
  std::vector<std::string> loadImages;
  // The image that shows the current frame.
  engine::Ref<engine::ui::Image> loadingImage;

  void Show() override;
  void Close() override { Hide(); }
  void Update() override;
  void Read(engine::FieldReader& fields) override;

  void UpdateAni(float deltaTime);
  void ResetAni();

  float timing() const { return _timing; }

 private:
  float _timing = 0;
};
