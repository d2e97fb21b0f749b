#pragma once
// A bot that plays the run through the same input path as a finger: it reads the obstacles ahead
// from the road's colliders and scripts the pointer (swipe up to jump, down to slide, sideways to
// steer). A test and demo driver; the run's logic knows nothing of it.
#include "engine/Input.h"
#include "engine/Math.h"

class EndlessGame;

class RoadBot {
 public:
  RoadBot(EndlessGame& game, engine::ScriptedInput& input) : _game(game), _input(input) {}

  // Decides this frame's finger; call before each World::Step.
  void Act();

 private:
  float SteerTarget(engine::Vec3 p, float v) const;
  int VerticalSwipe(engine::Vec3 p, float v) const;  // +1 jump, -1 slide, 0 none

  EndlessGame& _game;
  engine::ScriptedInput& _input;
  bool _pressed = false;
  bool _repress = false;
  engine::Vec2 _finger{540, 900};
};
