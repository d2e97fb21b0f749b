#include "run/bot/RoadBot.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

struct Box {
  engine::Bounds b;
  bool kill;
};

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

std::vector<Box> Ahead(EndlessGame& game, float z, float horizon) {
  std::vector<Box> out;
  RaceRoad* road = game.raceRoad();
  if (!road) return out;
  for (RoadChunk* chunk : road->Chunks) {
    float cz = chunk->gameObject().position().z;
    if (cz > z + horizon || cz + chunk->Length < z - 10) continue;
    for (auto* o : chunk->gameObject().GetComponentsInChildren<ObstacleBase>()) {
      bool kill = dynamic_cast<KillObstacle*>(o) != nullptr;
      bool pad = dynamic_cast<RushObstacle*>(o) || dynamic_cast<TurnObstacle*>(o);
      if (!kill && !pad) continue;
      auto* col = o->gameObject().GetComponent<engine::BoxCollider>();
      if (!col) continue;
      engine::Bounds b = col->bounds();
      if (b.max.z + kRadius < z || b.min.z > z + horizon) continue;
      out.push_back({b, kill});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Box& a, const Box& b) { return a.b.min.z < b.b.min.z; });
  return out;
}
}  // namespace

int RoadBot::VerticalSwipe(engine::Vec3 p, float v) const {
  Player* pl = _game.Player();
  if (pl->jumping() || pl->sliding()) return 0;
  const float margin = v * 2 / kFps;
  for (const Box& box : Ahead(_game, p.z, v * 1.2f + 40)) {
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

float RoadBot::SteerTarget(engine::Vec3 p, float v, float lateralSpeed) const {
  const float lim = kRoadHalf - kRadius - 1;
  struct Row {
    float z0, z1;
    std::vector<std::pair<float, float>> open;
  };
  // rows of partial-width boxes ahead: boxes whose z extents touch form one row
  std::vector<Row> rows;
  for (const Box& b : Ahead(_game, p.z, v * 1.2f + 40)) {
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
  auto into = [](std::pair<float, float> iv, float x) {
    if (iv.second - iv.first > 4) return std::clamp(x, iv.first + 1.5f, iv.second - 1.5f);
    return std::clamp(x, iv.first, iv.second);
  };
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
  // the place of the next row nearest to where the runner is
  float best = p.x, bestCost = 1e30f;
  for (auto iv : feasible[0]) {
    float x = into(iv, p.x);
    if (std::fabs(x - p.x) < bestCost) bestCost = std::fabs(x - p.x), best = x;
  }
  return best;
}

engine::Vec3 RoadBot::Believed(engine::Vec3 now, float& speed) {
  const size_t late = static_cast<size_t>(std::lround(_options.reactionMs / 1000 * kFps));
  _seen.push_back({now, speed});
  while (_seen.size() > late + 1) _seen.pop_front();
  while (_steered.size() > _seen.size() - 1) _steered.pop_front();
  const Seen& old = _seen.front();
  engine::Vec3 p = old.p;
  for (float dx : _steered) p.x += dx;
  p.z += old.v * static_cast<float>(_seen.size() - 1) / kFps;
  speed = old.v;
  return p;
}

void RoadBot::Act() {
  if (!_pressed || _repress) {
    _finger = {540, kHome};
    _input.Press(_finger);
    _pressed = true;
    _repress = false;
    return;
  }
  Player* pl = _game.Player();
  if (!pl || _game.State() != EndlessGameState::Runing) {
    _input.MoveTo(_finger);
    return;
  }
  float v = std::max(pl->Speed, 1.f);
  engine::Vec3 p = Believed(pl->gameObject().position(), v);
  const float steerMax = _options.fingerSpeed > 0 ? _options.fingerSpeed / kFps : kSteerPixelsMax;
  engine::Vec2 d{0, 0};
  int swipe = VerticalSwipe(p, v);
  if (swipe != 0) {
    d.y = swipe * 60.f;
  } else {
    float target = SteerTarget(p, v, steerMax * kUnitsPerPixel * kFps);
    float dx = (target - p.x) / kUnitsPerPixel;
    if (std::fabs(target - p.x) < 0.2f) dx = 0;
    d.x = std::clamp(dx, -steerMax, steerMax);
    d.y = std::clamp(kHome - _finger.y, -40.f, 40.f);
    // lift and re-centre the finger when it nears the screen's edge and nothing is close
    if (d.x == 0 && std::fabs(_finger.x - 540) > 380) {
      _input.Release();
      _repress = true;
      _steered.push_back(0);
      return;
    }
  }
  _steered.push_back(d.x * kUnitsPerPixel);
  _finger = _finger + d;
  _input.MoveTo(_finger);
}
