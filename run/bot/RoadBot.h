#pragma once
// A bot that plays the run through the same input path as a finger: it reads the obstacles ahead
// from the road's colliders and scripts the pointer (swipe up to jump, down to slide, sideways to
// steer). A test and demo driver; the run's logic knows nothing of it.
//
// By default it sees everything at once and moves the finger up to 45 pixels a frame. A
// human-like bot sees the road a reaction time late (it knows what its own finger did since, and
// predicts its place from that) and tracks sideways no faster than a finger speed limit; a
// vertical flick stays one quick stroke.
#include <deque>

#include "engine/Input.h"
#include "engine/Math.h"

class EndlessGame;

struct RoadBotOptions {
  float reactionMs = 0;   // how late the bot sees the road
  float fingerSpeed = 0;  // sideways finger speed limit in pixels a second; 0: 45 a frame
};

class RoadBot {
 public:
  RoadBot(EndlessGame& game, engine::ScriptedInput& input, RoadBotOptions options = {})
      : _game(game), _input(input), _options(options) {}

  // Decides this frame's finger; call before each World::Step.
  void Act();

 private:
  // Where to steer: planned through every row of walls in sight at `lateralSpeed` units/s.
  float SteerTarget(engine::Vec3 p, float v, float lateralSpeed) const;
  int VerticalSwipe(engine::Vec3 p, float v) const;  // +1 jump, -1 slide, 0 none

  // Where the runner is now as the bot believes it: what it saw a reaction time ago plus its own
  // steering since.
  engine::Vec3 Believed(engine::Vec3 now, float& speed);

  EndlessGame& _game;
  engine::ScriptedInput& _input;
  RoadBotOptions _options;
  struct Seen {
    engine::Vec3 p;
    float v;
  };
  std::deque<Seen> _seen;
  std::deque<float> _steered;  // units the finger asked for in each frame since the oldest sight
  bool _pressed = false;
  bool _repress = false;
  engine::Vec2 _finger{540, 900};
};
