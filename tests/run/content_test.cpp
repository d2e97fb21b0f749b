// The road content: every chunk loads, its killing obstacles can be passed with the runner's
// moves at every speed at which the chunk can appear, its pick-ups can be reached, and nothing
// reaches past its end into the next chunk.
//
// Model of the runner (from its controller) and of a person's finger: capsule radius 3, standing
// height 20, sliding height 8 for one second; a jump's feet follow y = 250 t - 375 t^2 and land
// after 2/3 s; a finger steers sideways at up to 200 units a second (1500 pixels a second).
// Each frame moves forward before it steers, so the frame that enters a row of walls still has
// the previous frame's x: between two rows only the whole frames in between can steer, and the
// way through each row must leave a window of at least 2 units to aim at. Chunks are
// checked one at a time but composably: each must pass when the previous chunk still owns the
// runner for 0.1 s + 5 units of its start, and must free the runner within that much of its end.
// Speeds run from the slowest at which the chunk can first appear to the fastest at which it can
// last appear, capped at 330 (the base speed after four minutes); and from one row of walls to the
// next, every chunk is run at 330 whatever its id: no chunk asks more sideways than another at the
// same speed, even one met only early.
//
// Pads are things to steer around, and a runner that takes one anyway must still pass: a track
// slip locks the finger for its time and the person needs a reaction time (0.25 s) after it, so
// nothing that kills may start in that stretch and the stretch ends in the chunk; a rush doubles
// the speed for 2 s, so the road over those 4 v units must be passable at 2 v, a reaction time
// late, inside the chunk (the chunks after it are not known).
//
// Chunk 001 holds nothing that kills, and in 002 nothing kills before its up-swipe hint.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/Resources.h"
#include "engine/physics/Physics.h"
#include "run/Obstacles.h"
#include "run/RaceRoad.h"
#include "tests/run/RunFixture.h"

namespace {
constexpr float kHalf = 30, kR = 3, kStand = 20, kSlide = 8, kJumpPeak = 41.6f;
constexpr float kLateral = 200, kHorizon = 330, kFrame = 1.f / 60, kReaction = 0.25f;
constexpr float kRushSeconds = 2;
constexpr float kWindow = 2;  // narrowest sideways window on the way through a row

struct Row {
  float z0, z1;  // z extent
  enum Kind { Low, High, Lateral } kind;
  float h = 0;                                // Low: top
  std::vector<std::pair<float, float>> free;  // Lateral: open x intervals
};

struct Pad {
  engine::Bounds b;
  bool rush;
  float time;  // track slip: seconds the finger is locked
};

struct Chunk {
  std::string id;
  float length = 0;
  bool floor = false;
  std::vector<engine::Bounds> kills, pads, pickups, all, upHints;
  std::vector<Pad> padKinds;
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
  lateral.insert(lateral.end(), c.pads.begin(), c.pads.end());  // steered around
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

// Earliest manoeuvre for each full-width row starting before `zTo`; returns where the runner is
// free again or NaN.
float Vertical(const std::vector<Row>& rows, float v, float zfree, float zTo = 1e9f) {
  const float mg = 2 * v * kFrame;
  std::vector<const Row*> vert;
  for (const auto& r : rows)
    if (r.kind != Row::Lateral && r.z1 + kR > zfree - v && r.z0 < zTo) vert.push_back(&r);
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

// Sideways reach between leaving one row at z `from` and entering the next at `to`: only the
// whole frames in between steer (the entering frame moves forward at the old x).
float Reach(float from, float to, float v) {
  float frames = std::floor(std::max(0.f, to - from) / v / kFrame + 1e-4f) - 1;
  return kLateral * kFrame * std::max(0.f, frames);
}

// From every entry x in [x0, x1] (stepping 1), a path through every lateral row that starts in
// [zFrom, zTo).
bool Lateral(const std::vector<Row>& rows, float v, float x0 = -kHalf + kR, float x1 = kHalf - kR,
             float zFrom = -1e9f, float zTo = 1e9f, float zSteer = 0) {
  std::vector<const Row*> lat;
  for (const auto& r : rows)
    if (r.kind == Row::Lateral && r.z0 >= zFrom && r.z0 < zTo) lat.push_back(&r);
  for (float xs = x0; xs <= x1 + 1e-3f; xs += 1) {
    std::vector<std::pair<float, float>> s{{xs, xs}};
    float zc = zSteer;
    for (const Row* r : lat) {
      float grow = Reach(zc, r->z0 - kR, v);
      std::vector<std::pair<float, float>> next;
      for (auto [a, b] : s)
        for (auto [c, d] : r->free) {
          float lo = std::max(a - grow, c), hi = std::min(b + grow, d);
          // a person needs room to aim at: a narrower window counts as shut
          if (hi - lo >= kWindow || (a == b && grow == 0 && lo <= hi)) next.push_back({lo, hi});
        }
      if (next.empty()) return false;
      s = next;
      zc = r->z1 + kR;
    }
  }
  return true;
}

// From anywhere in the first row of walls' gaps through the rows after it.
bool RowToRow(const std::vector<Row>& rows, float v) {
  const Row* first = nullptr;
  for (const auto& r : rows)
    if (r.kind == Row::Lateral && (!first || r.z0 < first->z0)) first = &r;
  if (!first) return true;
  for (auto [a, b] : first->free)
    if (!Lateral(rows, v, a, b, first->z0 + 1e-3f, 1e9f, first->z1 + kR)) return false;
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

Chunk Load(engine::GameObject* o) {
  Chunk c;
  c.id = o->name();
  if (auto* rc = o->GetComponent<RoadChunk>()) c.length = rc->Length;
  for (auto* col : o->GetComponentsInChildren<engine::BoxCollider>(true)) {
    engine::Bounds b = col->bounds();
    c.all.push_back(b);
    engine::GameObject& g = col->gameObject();
    if (!col->isTrigger && FullWidth(b) && b.min.z <= 0.01f && b.max.z >= c.length - 0.01f &&
        std::fabs(b.max.y) < 0.01f)
      c.floor = true;
    if (g.GetComponent<KillObstacle>()) c.kills.push_back(b);
    if (g.GetComponent<RushObstacle>()) c.padKinds.push_back({b, true, 0});
    if (auto* t = g.GetComponent<TurnObstacle>()) c.padKinds.push_back({b, false, t->Time});
    if (g.GetComponent<RushObstacle>() || g.GetComponent<TurnObstacle>()) c.pads.push_back(b);
    if (g.GetComponent<RewardObstacle>()) c.pickups.push_back(b);
    if (g.GetComponent<UpGuideObstacle>()) c.upHints.push_back(b);
  }
  return c;
}

// A runner that takes a pad at speed v must still pass what follows (see the top).
void CheckPads(const Chunk& c, const std::vector<Row>& rows, float v,
               std::vector<std::string>& problems) {
  for (const Pad& p : c.padKinds) {
    const float on = p.b.min.z - kR;  // where the body first touches the pad
    const std::string at =
        " at z " + std::to_string(int(p.b.min.z)) + ", speed " + std::to_string(int(v));
    if (!p.rush) {
      const float freeTo = on + v * (p.time + kReaction);
      if (freeTo > c.length) problems.push_back("a track slip locks the finger past the end" + at);
      for (const auto& k : c.kills)
        if (k.max.z + kR >= on && k.min.z - kR < freeTo)
          problems.push_back("something kills while a track slip locks the finger" + at);
      continue;
    }
    const float w = 2 * v, end = on + kRushSeconds * w;
    if (end > c.length) {
      problems.push_back("a rush runs past the end of the chunk" + at);
      continue;
    }
    const float after = p.b.max.z + kR, steer = after + w * kReaction;
    if (std::isnan(Vertical(rows, w, steer, end)))
      problems.push_back("a jump or slide cannot be made during a rush" + at);
    if (!Lateral(rows, w, std::max(p.b.min.x, -kHalf + kR), std::min(p.b.max.x, kHalf - kR), after,
                 end, steer))
      problems.push_back("no path between the walls during a rush" + at);
  }
}

// Road index ranges give each chunk the speeds at which it can be run.
struct Speeds {
  std::vector<float> zlo{0}, zhi{0};
  explicit Speeds(const std::vector<float>& lengths) {  // lengths[n], n = 1..100
    for (int i = 0; i < 400; ++i) {
      float lo = 1e9f, hi = 0;
      for (int n = 1; n <= 100; ++n) {
        bool here = i <= 2 ? n == i + 1
                           : (i <= 50 && n >= 2 && n <= 50) ||
                                 (i >= 51 && i <= 99 && n >= 31 && n <= 80) ||
                                 (i >= 100 && i <= 200 && n >= 61) || (i > 200 && n >= 81);
        if (here) {
          lo = std::min(lo, lengths[n]);
          hi = std::max(hi, lengths[n]);
        }
      }
      zlo.push_back(zlo.back() + lo);
      zhi.push_back(zhi.back() + hi);
    }
  }
  void Of(int n, float length, float& vmin, float& vmax) const {
    int first, last;
    IndexRange(n, first, last);
    vmin = std::sqrt(6400 + 2 * zlo[first]);
    vmax = last < 0 ? kHorizon : std::min(kHorizon, std::sqrt(6400 + 2 * (zhi[last] + length)));
    vmax = std::max(vmin, vmax);
  }
};

// Everything wrong with chunk number n; empty when it is fair.
std::vector<std::string> Problems(const Chunk& c, int n, const Speeds& speeds) {
  std::vector<std::string> problems;
  auto fail = [&](std::string what) { problems.push_back(std::move(what)); };
  if (!c.floor) fail("no floor over the whole chunk");
  for (const auto& b : c.all) {
    if (b.min.z < -0.01f || b.max.z > c.length + 0.01f) fail("reaches out of the chunk");
  }
  if (n == 1 && !c.kills.empty()) fail("something kills in the first chunk");
  if (n != 1 && c.kills.empty()) fail("a chunk with nothing to avoid");
  for (const auto& hint : c.upHints)
    for (const auto& k : c.kills)
      if (k.min.z - kR < hint.max.z) fail("something kills before the up-swipe hint");
  std::string error;
  std::vector<Row> rows = Rows(c, error);
  if (!error.empty()) fail(error);
  float vmin, vmax;
  speeds.Of(n, c.length, vmin, vmax);
  for (int k = 0; k <= 12; ++k) {
    float v = vmin + (vmax - vmin) * k / 12;
    float allowance = 0.1f * v + 5;
    float free = Vertical(rows, v, allowance);
    if (std::isnan(free))
      fail("a jump or slide cannot be made at speed " + std::to_string(v));
    else if (free - c.length > allowance)
      fail("still busy past the end at speed " + std::to_string(v));
    if (!Lateral(rows, v)) fail("no path between the walls at speed " + std::to_string(v));
    CheckPads(c, rows, v, problems);
  }
  if (!RowToRow(rows, kHorizon))
    fail("no path from one row of walls to the next at speed " + std::to_string(kHorizon));
  for (const auto& p : c.pickups)
    if (!Reachable(p, c)) fail("pick-up out of reach");
  return problems;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}
}  // namespace

using RoadContent = RunWorld;

TEST_F(RoadContent, EveryChunkLoadsAndCanBeRunAtItsSpeeds) {
  std::vector<Chunk> chunks(101);
  std::vector<float> lengths(101, 0);
  for (int n = 1; n <= 100; ++n) {
    engine::GameObject* o =
        engine::GameObject::Instantiate("RoadChunks/" + EndlessGame::ChunkId(n));
    ASSERT_NE(o, nullptr) << n;
    ASSERT_NE(o->GetComponent<RoadChunk>(), nullptr) << n;
    chunks[n] = Load(o);
    lengths[n] = chunks[n].length;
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
  const Speeds speeds(lengths);
  for (int n = 1; n <= 100; ++n)
    EXPECT_EQ(Joined(Problems(chunks[n], n, speeds)), "") << "chunk " << chunks[n].id;
}

// Chunks of an earlier generation that a person cannot pass: a barrier before the first hint,
// walls that need a sideways shift inside a frame or two, rush pads whose doubled speed runs on
// into unknown road, and a chunk met only early whose walls follow so closely that later chunks
// at the same speed ask far less (it took 16 of 40 deaths of a slow finger).
TEST_F(RoadContent, TheCheckRefusesChunksThatOnlyAPerfectFingerPasses) {
  std::vector<float> lengths(101, 0);
  for (int n = 1; n <= 100; ++n) {
    engine::GameObject* o =
        engine::GameObject::Instantiate("RoadChunks/" + EndlessGame::ChunkId(n));
    ASSERT_NE(o, nullptr);
    lengths[n] = o->GetComponent<RoadChunk>()->Length;
    engine::GameObject::DestroyImmediate(o);
  }
  const Speeds speeds(lengths);
  // the earlier chunks are kept beside this test, laid out as a resources folder
  services->resources = std::make_unique<engine::Resources>(
      std::filesystem::path(ENDLESS_RESOURCES_DIR) / ".." / "tests" / "run" / "fixtures");
  struct Case {
    int n;
    const char* reason;
  };
  for (const Case& k : {Case{1, "something kills in the first chunk"},
                        Case{88, "no path between the walls at speed"},
                        Case{100, "no path between the walls at speed"},
                        Case{90, "a rush runs past the end of the chunk"},
                        Case{91, "a rush runs past the end of the chunk"},
                        Case{54, "no path from one row of walls to the next at speed"}}) {
    const std::string id = EndlessGame::ChunkId(k.n);
    SCOPED_TRACE(id);
    engine::GameObject* o = engine::GameObject::Instantiate("RoadChunks/" + id);
    ASSERT_NE(o, nullptr);
    const Chunk c = Load(o);
    engine::GameObject::DestroyImmediate(o);
    const std::string found = Joined(Problems(c, k.n, speeds));
    EXPECT_NE(found.find(k.reason), std::string::npos) << found;
  }
}
