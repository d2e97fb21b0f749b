#pragma once
// A bot that plays the run through the same input path as a finger: it looks at the road (the
// runner and the obstacles' colliders in sight ahead) and scripts the pointer (swipe up to jump,
// down to slide, sideways to steer). A test and demo driver; the run's logic knows nothing of it.
//
// What it sees goes through a delay line: each frame's picture of the road is kept, and the bot
// acts on the one taken a reaction time ago, as a person acts on what reached them a reaction
// time ago. From that picture it predicts the present only with what a person knows without
// looking: the road moves on at the speed it last saw, and its own finger did what it did since
// (each sideways stroke, each flick and how long a jump or slide lasts). Whatever the road did
// meanwhile stays unseen until it reaches the bot: a track slip's push, a rush's doubled speed,
// the obstacles that came into sight. So a later reaction leaves less road to plan on and more
// surprises to meet.
//
// The finger moves sideways no faster than a finger speed limit (default 45 pixels a frame); a
// vertical flick stays one quick stroke. A finger with a limit is a person's, and unsteady: each
// frame's sideways movement is off by about a seventh of itself (seeded per run). The bot counts
// on the movement it meant and learns where the runner really went only through what it sees, a
// reaction time late: with time to spare it mends the miss; at speed the wall comes first.
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/physics/Geometry.h"

class EndlessGame;

struct RoadBotOptions {
  float reactionMs = 0;   // how late the bot sees the road
  float fingerSpeed = 0;  // sideways finger speed limit in pixels a second; 0: 45 a frame
  uint32_t seed = 1;      // of a limited finger's unsteadiness
};

class RoadBot {
 public:
  // How far ahead of the runner the bot sees obstacles: about where the fog starts to swallow
  // them on the screen.
  static constexpr float kSight = 300;

  RoadBot(EndlessGame& game, engine::ScriptedInput& input, RoadBotOptions options = {})
      : _game(game), _input(input), _options(options) {}

  // Decides this frame's finger; call before each World::Step.
  void Act();

 private:
  struct Box {
    engine::Bounds b;
    bool kill;
  };
  // One frame's picture: the runner as shown and what is in sight ahead of it.
  struct Picture {
    engine::Vec3 p;
    float v = 0;
    std::vector<Box> boxes;  // nearest first
  };
  // What the finger did in one frame.
  struct Stroke {
    float dx = 0;   // sideways units asked for
    int flick = 0;  // +1 up, -1 down
  };

  Picture Look() const;
  // The runner now as the bot believes it: the picture a reaction time old, moved on by its
  // speed and by the bot's own strokes since.
  engine::Vec3 Believed(const Picture& seen) const;
  bool Busy() const;  // a jump or slide of its own is still under way, as far as it knows

  // Where to steer: planned through every row of walls in the picture at `lateralSpeed` units/s.
  float SteerTarget(const std::vector<Box>& boxes, engine::Vec3 p, float v,
                    float lateralSpeed) const;
  int VerticalSwipe(const std::vector<Box>& boxes, engine::Vec3 p, float v) const;  // +1/-1/0
  void Done(Stroke s);

  EndlessGame& _game;
  engine::ScriptedInput& _input;
  RoadBotOptions _options;
  std::deque<Picture> _seen;  // the delay line, oldest first
  std::deque<Stroke> _done;   // one per frame after the oldest picture kept
  int _lastFlick = 0;         // kind of the last flick, and frames since it
  int _sinceFlick = 1 << 20;
  bool _pressed = false;
  bool _repress = false;
  engine::Vec2 _finger{540, 900};
  std::mt19937 _rng{_options.seed};
};
