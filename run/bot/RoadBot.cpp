#include "run/bot/RoadBot.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/Physics.h"
#include "run/EndlessGame.h"
#include "run/Obstacles.h"
#include "run/Player.h"
#include "run/RaceRoad.h"

namespace {
constexpr float kRoadHalf = 30, kRadius = 3, kFps = 60;
constexpr float kSteerPixelsMax = 45;       // finger travel per frame, unless limited
constexpr float kUnitsPerPixel = 8 / kFps;  // a pixel steers 8 * dt units
constexpr float kHome = 900;                // finger height it returns to between swipes
// A limited finger's sideways movement each frame is off by this part of itself (standard
// deviation): the noise of a motor command grows with the command.
constexpr float kFingerUnsteadiness = 0.15f;
// How long its own jump (on flat ground) and slide keep the runner from another flick, in
// frames, with a frame to spare.
constexpr int kJumpFrames = 42, kSlideFrames = 61;

bool FullWidth(const engine::Bounds& b) {
  return b.min.x <= -kRoadHalf + 1 && b.max.x >= kRoadHalf - 1;
}

// Feet above h between t1 and t2 seconds after take-off (arc y = 250 t - 375 t^2).
void JumpWindow(float h, float& t1, float& t2) {
  float disc = std::max(0.f, 62500.f - 1500.f * h);
  float s = std::sqrt(disc);
  t1 = (250 - s) / 750;
  t2 = (250 + s) / 750;
}
}  // namespace

RoadBot::Picture RoadBot::Look() const {
  Picture pic;
  Player* pl = _game.Player();
  pic.p = pl->gameObject().position();
  pic.v = std::max(pl->Speed, 1.f);
  RaceRoad* road = _game.raceRoad();
  if (!road) return pic;
  const float z = pic.p.z;
  for (RoadChunk* chunk : road->Chunks) {
    float cz = chunk->gameObject().position().z;
    if (cz > z + kSight || cz + chunk->Length < z - 10) continue;
    for (auto* o : chunk->gameObject().GetComponentsInChildren<ObstacleBase>()) {
      bool kill = dynamic_cast<KillObstacle*>(o) != nullptr;
      bool pad = dynamic_cast<RushObstacle*>(o) || dynamic_cast<TurnObstacle*>(o);
      if (!kill && !pad) continue;
      auto* col = o->gameObject().GetComponent<engine::BoxCollider>();
      if (!col) continue;
      engine::Bounds b = col->bounds();
      if (b.max.z + kRadius < z || b.min.z > z + kSight) continue;
      pic.boxes.push_back({b, kill});
    }
  }
  std::sort(pic.boxes.begin(), pic.boxes.end(),
            [](const Box& a, const Box& b) { return a.b.min.z < b.b.min.z; });
  return pic;
}

engine::Vec3 RoadBot::Believed(const Picture& seen) const {
  engine::Vec3 p = seen.p;
  for (const Stroke& s : _done) p.x += s.dx;
  const float lim = kRoadHalf - 1 - kRadius;  // the road's side walls stop the runner
  p.x = std::clamp(p.x, -lim, lim);
  p.z += seen.v * static_cast<float>(_done.size()) / kFps;
  return p;
}

bool RoadBot::Busy() const {
  if (_lastFlick > 0) return _sinceFlick < kJumpFrames;
  if (_lastFlick < 0) return _sinceFlick < kSlideFrames;
  return false;
}

int RoadBot::VerticalSwipe(const std::vector<Box>& boxes, engine::Vec3 p, float v) const {
  if (Busy()) return 0;
  const float margin = v * 2 / kFps;
  for (const Box& box : boxes) {
    if (!box.kill || !FullWidth(box.b)) continue;
    if (box.b.max.z + kRadius < p.z) continue;  // passed
    if (box.b.min.y >= 10) {
      // a bar: slide as early as still clears its back edge
      float earliest = box.b.max.z + kRadius - v * 1.0f + margin;
      return p.z >= earliest ? -1 : 0;
    }
    float t1, t2;
    JumpWindow(box.b.max.y, t1, t2);
    float earliest = box.b.max.z + kRadius - v * t2 + margin;
    return p.z >= earliest ? 1 : 0;
  }
  return 0;
}

float RoadBot::SteerTarget(const std::vector<Box>& boxes, engine::Vec3 p, float v,
                           float lateralSpeed) const {
  const float lim = kRoadHalf - kRadius - 1;
  struct Row {
    float z0, z1;
    std::vector<std::pair<float, float>> open;
  };
  // rows of partial-width boxes ahead: boxes whose z extents touch form one row
  std::vector<Row> rows;
  for (const Box& b : boxes) {
    if ((FullWidth(b.b) && b.kill) || b.b.max.z + kRadius < p.z) continue;
    if (rows.empty() || b.b.min.z > rows.back().z1 + 2 * kRadius)
      rows.push_back({b.b.min.z, b.b.max.z, {}});
    Row& r = rows.back();
    r.z1 = std::max(r.z1, b.b.max.z);
    r.open.push_back({b.b.min.x - kRadius - 1, b.b.max.x + kRadius + 1});  // blocked, for now
  }
  if (rows.empty()) return p.x;
  for (Row& r : rows) {
    std::sort(r.open.begin(), r.open.end());
    std::vector<std::pair<float, float>> open;
    float x = -lim;
    for (auto [a, b] : r.open) {
      if (std::min(a, lim) >= x) open.push_back({x, std::min(a, lim)});
      x = std::max(x, b);
    }
    if (x <= lim) open.push_back({x, lim});
    r.open = open;
  }
  // How far the finger can carry the runner sideways between two z: each frame moves forward
  // before it steers, and a little is kept in hand.
  auto reach = [&](float from, float to) {
    return 0.85f * lateralSpeed * std::max(0.f, (to - from) / v - 2 / kFps);
  };
  // Backwards from the last row seen: the places in each row from which every later row can
  // still be reached. A row that cannot be planned through keeps its own gaps.
  using Intervals = std::vector<std::pair<float, float>>;
  std::vector<Intervals> feasible(rows.size());
  feasible.back() = rows.back().open;
  for (size_t i = rows.size() - 1; i-- > 0;) {
    const float g = reach(rows[i].z1 + kRadius, rows[i + 1].z0 - kRadius);
    Intervals out;
    for (auto [a, b] : rows[i].open)
      for (auto [c, d] : feasible[i + 1]) {
        float lo = std::max(a, c - g), hi = std::min(b, d + g);
        if (lo <= hi) out.push_back({lo, hi});
      }
    feasible[i] = out.empty() ? rows[i].open : out;
  }
  // The next row: the nearest of its places, aimed at its middle as far as the finger gets
  // there in time (a person goes for the middle of a gap, not its edge).
  const float now = reach(p.z, rows[0].z0 - kRadius);
  float best = p.x, bestCost = 1e30f;
  for (auto [lo, hi] : feasible[0]) {
    const float margin = std::min(1.5f, (hi - lo) / 2);
    const float mid = std::clamp((lo + hi) / 2, p.x - now, p.x + now);
    const float x = std::clamp(mid, lo + margin, hi - margin);
    const float cost = std::fabs(std::clamp(p.x, lo, hi) - p.x);
    if (cost < bestCost) bestCost = cost, best = x;
  }
  return best;
}

void RoadBot::Done(Stroke s) {
  _done.push_back(s);
  ++_sinceFlick;
  if (s.flick != 0) _lastFlick = s.flick, _sinceFlick = 0;
}

void RoadBot::Act() {
  Player* pl = _game.Player();
  const bool running = pl && _game.State() == EndlessGameState::Runing;
  if (running) {
    // The delay line: this frame's picture goes in, the one a reaction time old is acted on.
    const size_t late = static_cast<size_t>(std::lround(_options.reactionMs / 1000 * kFps));
    _seen.push_back(Look());
    while (_seen.size() > late + 1) _seen.pop_front();
    while (_done.size() > _seen.size() - 1) _done.pop_front();
  }
  if (!_pressed || _repress) {
    _finger = {540, kHome};
    _input.Press(_finger);
    _pressed = true;
    _repress = false;
    if (running) Done({});
    return;
  }
  if (!running) {
    _input.MoveTo(_finger);
    return;
  }
  const Picture& seen = _seen.front();
  const float v = seen.v;
  const engine::Vec3 p = Believed(seen);

  const float steerMax = _options.fingerSpeed > 0 ? _options.fingerSpeed / kFps : kSteerPixelsMax;
  engine::Vec2 d{0, 0};
  Stroke stroke;
  if (int swipe = VerticalSwipe(seen.boxes, p, v); swipe != 0) {
    d.y = swipe * 60.f;
    stroke.flick = swipe;
  } else {
    float target = SteerTarget(seen.boxes, p, v, steerMax * kUnitsPerPixel * kFps);
    float dx = (target - p.x) / kUnitsPerPixel;
    if (std::fabs(target - p.x) < 0.2f) dx = 0;
    d.x = std::clamp(dx, -steerMax, steerMax);
    d.y = std::clamp(kHome - _finger.y, -40.f, 40.f);
    // lift and re-centre the finger when it nears the screen's edge and nothing is close
    if (d.x == 0 && std::fabs(_finger.x - 540) > 380) {
      _input.Release();
      _repress = true;
      Done(stroke);
      return;
    }
    stroke.dx = d.x * kUnitsPerPixel;
    if (_options.fingerSpeed > 0 && d.x != 0) {
      // A person's finger: the stroke lands off by a part of itself, and only the bot's eyes,
      // a reaction time later, tell it where the runner went.
      std::normal_distribution<float> off(0.f, kFingerUnsteadiness);
      d.x = std::clamp(d.x * (1 + off(_rng)), -steerMax, steerMax);
    }
  }
  Done(stroke);
  _finger = _finger + d;
  _input.MoveTo(_finger);
}
