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
constexpr float kSteerPixelsMax = 45;  // finger travel per frame
constexpr float kHome = 900;           // finger height it returns to between swipes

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

float RoadBot::SteerTarget(engine::Vec3 p, float v) const {
  const float lim = kRoadHalf - kRadius - 1;
  for (const Box& first : Ahead(_game, p.z, v * 0.9f + 30)) {
    if (FullWidth(first.b) && first.kill) continue;
    if (first.b.max.z + kRadius < p.z) continue;
    // the row: every partial-width box overlapping the first one along z
    std::vector<std::pair<float, float>> blocked;
    for (const Box& b : Ahead(_game, p.z, v * 0.9f + 30)) {
      if (FullWidth(b.b) && b.kill) continue;
      if (b.b.min.z <= first.b.max.z + 2 * kRadius && b.b.max.z >= first.b.min.z - 2 * kRadius)
        blocked.push_back({b.b.min.x - kRadius - 1.5f, b.b.max.x + kRadius + 1.5f});
    }
    std::sort(blocked.begin(), blocked.end());
    float best = p.x, bestDist = 1e9f, x = -lim;
    auto consider = [&](float a, float b) {
      if (b < a) return;
      float t = std::clamp(p.x, a, b);
      if (b - a > 4) t = std::clamp(p.x, a + 1.5f, b - 1.5f);
      if (std::fabs(t - p.x) < bestDist) {
        bestDist = std::fabs(t - p.x);
        best = t;
      }
    };
    for (auto [a, b] : blocked) {
      consider(x, std::min(a, lim));
      x = std::max(x, b);
    }
    consider(x, lim);
    return best;
  }
  return p.x;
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
  engine::Vec3 p = pl->gameObject().position();
  float v = std::max(pl->Speed, 1.f);
  engine::Vec2 d{0, 0};
  int swipe = VerticalSwipe(p, v);
  if (swipe != 0) {
    d.y = swipe * 60.f;
  } else {
    float target = SteerTarget(p, v);
    float dx = (target - p.x) * kFps / 8;  // a pixel steers 8 * dt units
    if (std::fabs(target - p.x) < 0.2f) dx = 0;
    d.x = std::clamp(dx, -kSteerPixelsMax, kSteerPixelsMax);
    d.y = std::clamp(kHome - _finger.y, -40.f, 40.f);
    // lift and re-centre the finger when it nears the screen's edge and nothing is close
    if (d.x == 0 && std::fabs(_finger.x - 540) > 380) {
      _input.Release();
      _repress = true;
      return;
    }
  }
  _finger = _finger + d;
  _input.MoveTo(_finger);
}
