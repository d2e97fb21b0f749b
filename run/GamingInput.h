#pragma once
// The run's touch surface: a held finger becomes one movement event per frame on the bus.
#include <optional>

#include "engine/Math.h"
#include "engine/ui/Widgets.h"

class GamingInput : public engine::ui::Selectable {
 public:
  void Awake() override;
  void Update() override;
  void OnPointerDown(const engine::ui::PointerEventData& e) override;
  void OnPointerUp(const engine::ui::PointerEventData& e) override;
  void OnDisable() override;

  bool pointMove() const { return _pointMove; }

 private:
  static engine::Vec3 PointerNow();

  bool _pointMove = false;
  std::optional<engine::Vec3> _lastMousePoint;
};
