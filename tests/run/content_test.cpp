// The road content: every chunk loads, its killing obstacles can be passed with the runner's
// moves at every speed at which the chunk can appear, its pick-ups can be reached, and nothing
// reaches past its end into the next chunk.
//
// Model of the runner (from its controller): capsule radius 3, standing height 20, sliding
// height 8 for one second; a jump's feet follow y = 250 t - 375 t^2 and land after 2/3 s; a
// finger steers sideways at up to 240 units a second (30 pixels a frame). Chunks are checked one
// at a time but composably: each must pass when the previous chunk still owns the runner for
// 0.1 s + 5 units of its start, and must free the runner within that much of its end. Speeds run
// from the slowest at which the chunk can first appear to the fastest at which it can last
// appear, capped at 260 (the base speed after three minutes). Rush and track-slip pads are
// treated as things to steer around, so the runner never has to take a speed change.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/Physics.h"
#include "run/Obstacles.h"
#include "run/RaceRoad.h"
#include "tests/run/RunFixture.h"

namespace {
constexpr float kHalf = 30, kR = 3, kStand = 20, kSlide = 8, kJumpPeak = 41.6f;
constexpr float kLateral = 240, kHorizon = 260, kFrame = 1.f / 60;

struct Row {
  float z0, z1;  // z extent
  enum Kind { Low, High, Lateral } kind;
  float h = 0;                                // Low: top
  std::vector<std::pair<float, float>> free;  // Lateral: open x intervals
};

struct Chunk {
  std::string id;
  float length = 0;
  bool floor = false;
  std::vector<engine::Bounds> kills, pads, pickups, all;
};

void JumpWindow(float h, float& t1, float& t2) {
  float s = std::sqrt(std::max(0.f, 62500.f - 1500.f * h));
  t1 = (250 - s) / 750;
  t2 = (250 + s) / 750;
}

bool FullWidth(const engine::Bounds& b) {
  return b.min.x <= -kHalf + 0.5f && b.max.x >= kHalf - 0.5f;
}

// Indices at which chunk number n can be laid; last = -1 for "without end".
void IndexRange(int n, int& first, int& last) {
  first = 1 << 30;
  last = 0;
  auto add = [&](int a, int b) {
    first = std::min(first, a);
    last = b < 0 || last < 0 ? -1 : std::max(last, b);
  };
  if (n <= 3) add(n - 1, n - 1);
  if (n >= 2 && n <= 50) add(3, 50);
  if (n >= 31 && n <= 80) add(51, 99);
  if (n >= 61 && n <= 100) add(100, 200);
  if (n >= 81) add(201, -1);
}

// Every open interval of the road once the blocked ones (widened by the runner) are removed.
std::vector<std::pair<float, float>> Open(std::vector<std::pair<float, float>> blocked) {
  std::sort(blocked.begin(), blocked.end());
  std::vector<std::pair<float, float>> out;
  float x = -kHalf + kR;
  for (auto [a, b] : blocked) {
    if (a - kR > x) out.push_back({x, a - kR});
    x = std::max(x, b + kR);
  }
  if (x < kHalf - kR) out.push_back({x, kHalf - kR});
  return out;
}

std::vector<Row> Rows(const Chunk& c, std::string& error) {
  std::vector<Row> rows;
  std::vector<engine::Bounds> lateral;
  for (const auto& b : c.kills) {
    if (!FullWidth(b)) {
      lateral.push_back(b);
    } else if (b.max.y <= 12) {
      rows.push_back({b.min.z, b.max.z, Row::Low, b.max.y, {}});
    } else if (b.min.y >= kSlide + 2) {
      if (b.min.y < kStand) rows.push_back({b.min.z, b.max.z, Row::High, 0, {}});
    } else {
      error = "full-width obstacle neither jumpable nor slidable";
    }
  }
  lateral.insert(lateral.end(), c.pads.begin(), c.pads.end());
  std::sort(lateral.begin(), lateral.end(),
            [](const auto& a, const auto& b) { return a.min.z < b.min.z; });
  // boxes whose z extents touch form one row
  for (size_t i = 0; i < lateral.size();) {
    float z0 = lateral[i].min.z, z1 = lateral[i].max.z;
    std::vector<std::pair<float, float>> blocked;
    size_t j = i;
    for (; j < lateral.size() && lateral[j].min.z <= z1 + 2 * kR; ++j) {
      z1 = std::max(z1, lateral[j].max.z);
      blocked.push_back({lateral[j].min.x, lateral[j].max.x});
    }
    rows.push_back({z0, z1, Row::Lateral, 0, Open(blocked)});
    if (rows.back().free.empty()) error = "a row of walls with no gap at z " + std::to_string(z0);
    i = j;
  }
  return rows;
}

// Earliest manoeuvre for each full-width row; returns where the runner is free again or NaN.
float Vertical(const std::vector<Row>& rows, float v, float zfree) {
  const float mg = 2 * v * kFrame;
  std::vector<const Row*> vert;
  for (const auto& r : rows)
    if (r.kind != Row::Lateral) vert.push_back(&r);
  std::sort(vert.begin(), vert.end(), [](auto* a, auto* b) { return a->z0 < b->z0; });
  for (const Row* r : vert) {
    if (r->kind == Row::Low) {
      float t1, t2;
      JumpWindow(r->h, t1, t2);
      float z0 = std::max(zfree, r->z1 + kR - v * t2 + mg);
      if (z0 > r->z0 - kR - v * t1 - mg) return NAN;
      zfree = z0 + v * (2.f / 3) + v * kFrame;
    } else {
      float zs = std::max(zfree, r->z1 + kR - v + mg);
      if (zs > r->z0 - kR - mg) return NAN;
      zfree = zs + v + v * kFrame;
    }
  }
  return zfree;
}

// From every entry x, a path through every lateral row.
bool Lateral(const std::vector<Row>& rows, float v) {
  std::vector<const Row*> lat;
  for (const auto& r : rows)
    if (r.kind == Row::Lateral) lat.push_back(&r);
  for (float x0 = -kHalf + kR; x0 <= kHalf - kR; x0 += 1) {
    std::vector<std::pair<float, float>> s{{x0, x0}};
    float zc = 0;
    for (const Row* r : lat) {
      float grow = kLateral * std::max(0.f, r->z0 - kR - zc) / v;
      std::vector<std::pair<float, float>> next;
      for (auto [a, b] : s)
        for (auto [c, d] : r->free) {
          float lo = std::max(a - grow, c), hi = std::min(b + grow, d);
          if (lo <= hi) next.push_back({lo, hi});
        }
      if (next.empty()) return false;
      s = next;
      zc = r->z1 + kR;
    }
  }
  return true;
}

bool Overlap(const engine::Bounds& a, const engine::Bounds& b) {
  return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
         a.min.z < b.max.z && a.max.z > b.min.z;
}

bool Reachable(const engine::Bounds& p, const Chunk& c) {
  float x = (p.min.x + p.max.x) / 2, z = (p.min.z + p.max.z) / 2;
  if (std::fabs(x) > kHalf - kR + 2) return false;
  float lo = std::max(0.f, p.min.y - kStand), hi = std::min(kJumpPeak, p.max.y);
  for (float y = lo; y <= hi; y += 0.5f) {
    engine::Bounds body{{x - kR, y, z - kR}, {x + kR, y + kStand, z + kR}};
    if (std::none_of(c.kills.begin(), c.kills.end(),
                     [&](const auto& k) { return Overlap(body, k); }))
      return true;
  }
  return false;
}
}  // namespace

using RoadContent = RunWorld;

TEST_F(RoadContent, EveryChunkLoadsAndCanBeRunAtItsSpeeds) {
  std::vector<Chunk> chunks(101);
  for (int n = 1; n <= 100; ++n) {
    Chunk& c = chunks[n];
    c.id = EndlessGame::ChunkId(n);
    engine::GameObject* o = engine::GameObject::Instantiate("RoadChunks/" + c.id);
    ASSERT_NE(o, nullptr) << c.id;
    auto* rc = o->GetComponent<RoadChunk>();
    ASSERT_NE(rc, nullptr) << c.id;
    c.length = rc->Length;
    for (auto* col : o->GetComponentsInChildren<engine::BoxCollider>(true)) {
      engine::Bounds b = col->bounds();
      c.all.push_back(b);
      engine::GameObject& g = col->gameObject();
      if (!col->isTrigger && FullWidth(b) && b.min.z <= 0.01f && b.max.z >= c.length - 0.01f &&
          std::fabs(b.max.y) < 0.01f)
        c.floor = true;
      if (g.GetComponent<KillObstacle>()) c.kills.push_back(b);
      if (g.GetComponent<RushObstacle>() || g.GetComponent<TurnObstacle>()) c.pads.push_back(b);
      if (g.GetComponent<RewardObstacle>()) c.pickups.push_back(b);
    }
    engine::GameObject::DestroyImmediate(o);
  }
  // the swipe hints sit as direct children of the chunks laid second and third
  for (auto [id, up] : {std::pair{"002", true}, {"003", false}}) {
    engine::GameObject* o = engine::GameObject::Instantiate(std::string("RoadChunks/") + id);
    ASSERT_NE(o, nullptr);
    int direct = 0;
    for (auto* child : o->children())
      direct += up ? child->GetComponent<UpGuideObstacle>() != nullptr
                   : child->GetComponent<DownGuideObstacle>() != nullptr;
    EXPECT_EQ(direct, 1) << id;
    engine::GameObject::DestroyImmediate(o);
  }
  // z range of each road index from the lengths of the chunks that can be laid there
  auto lengthsAt = [&](int i, float& lo, float& hi) {
    lo = 1e9f;
    hi = 0;
    for (int n = 1; n <= 100; ++n) {
      bool here = i <= 2 ? n == i + 1
                         : (i <= 50 && n >= 2 && n <= 50) ||
                               (i >= 51 && i <= 99 && n >= 31 && n <= 80) ||
                               (i >= 100 && i <= 200 && n >= 61) || (i > 200 && n >= 81);
      if (here) {
        lo = std::min(lo, chunks[n].length);
        hi = std::max(hi, chunks[n].length);
      }
    }
  };
  std::vector<float> zlo{0}, zhi{0};
  for (int i = 0; i < 400; ++i) {
    float lo, hi;
    lengthsAt(i, lo, hi);
    zlo.push_back(zlo.back() + lo);
    zhi.push_back(zhi.back() + hi);
  }
  for (int n = 1; n <= 100; ++n) {
    const Chunk& c = chunks[n];
    SCOPED_TRACE("chunk " + c.id);
    EXPECT_TRUE(c.floor) << "no floor over the whole chunk";
    for (const auto& b : c.all) {
      EXPECT_GE(b.min.z, -0.01f);
      EXPECT_LE(b.max.z, c.length + 0.01f) << "reaches into the next chunk";
    }
    EXPECT_FALSE(c.kills.empty()) << "a chunk with nothing to avoid";
    std::string error;
    std::vector<Row> rows = Rows(c, error);
    EXPECT_EQ(error, "");
    int first, last;
    IndexRange(n, first, last);
    float vmin = std::sqrt(6400 + 2 * zlo[first]);
    float vmax =
        last < 0 ? kHorizon : std::min(kHorizon, std::sqrt(6400 + 2 * (zhi[last] + c.length)));
    vmax = std::max(vmin, vmax);
    for (int k = 0; k <= 12; ++k) {
      float v = vmin + (vmax - vmin) * k / 12;
      float allowance = 0.1f * v + 5;
      float free = Vertical(rows, v, allowance);
      EXPECT_FALSE(std::isnan(free)) << "a jump or slide cannot be made at speed " << v;
      if (!std::isnan(free)) {
        EXPECT_LE(free - c.length, allowance) << "still busy past the end at speed " << v;
      }
      EXPECT_TRUE(Lateral(rows, v)) << "no path between the walls at speed " << v;
    }
    for (const auto& p : c.pickups) EXPECT_TRUE(Reachable(p, c)) << "pick-up out of reach";
  }
}
