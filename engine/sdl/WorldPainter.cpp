// The 3D world as the player sees it. What a thing is comes from what the scene holds: a
// CharacterMover is the runner, BoxColliders are road, obstacles and pick-ups (their kind read
// from the object's name, "Barrier 3" being a "Barrier"), children named "Prop" are scenery
// blocks. Everything is flat-shaded boxes and prisms, sorted back to front (painter's order)
// with the ground drawn first, and faded into the sky colour with distance. Solids wholly nearer to
// the camera than the runner's back (passed walls and barriers, scenery behind it) are not drawn:
// they could only hide the runner and the road ahead. Walls just ahead of the runner are drawn
// see-through, so the rows behind them stay readable. The object the camera's post-processing
// picks out (what killed the runner) keeps its colours under the grey and flashes in an outline.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/physics/Animation.h"
#include "engine/physics/Physics.h"
#include "engine/sdl/Draw.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"

namespace engine::sdl {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNear = 1.0f;
constexpr float kFogStart = 260.f;
constexpr float kFogEnd = 560.f;
constexpr float kFar = kFogEnd + 10;
constexpr float kVerticalFov = 70.f;  // degrees; portrait screens then still show the road's width

constexpr Color kSkyTop{0.30f, 0.55f, 0.93f, 1};
constexpr Color kFog{0.80f, 0.88f, 0.97f, 1};
constexpr Color kGround{0.42f, 0.68f, 0.36f, 1};

// Walls less than kSeeThroughFrom ahead of the runner are drawn kSeeThroughAlpha opaque, fading
// to solid at kSeeThroughUntil.
constexpr float kSeeThroughFrom = 30.f, kSeeThroughUntil = 150.f, kSeeThroughAlpha = 0.45f;

enum Layer { kGroundLayer = 0, kRoadLayer = 1, kRoadMarkLayer = 2, kSolidLayer = 3 };

std::string_view Kind(const std::string& name) {
  std::string_view n(name);
  return n.substr(0, n.find(' '));
}

Color Mix(Color a, Color b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

uint32_t Hash(std::string_view s, uint32_t seed = 2166136261u) {
  uint32_t h = seed;
  for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
  return h;
}

Vec3 RotateX(Vec3 v, float deg) {
  float a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}
Vec3 RotateY(Vec3 v, float deg) {
  float a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

struct View {
  Vec3 pos;
  Mat3 inv;  // world -> camera
  float focal = 1, cx = 0, cy = 0;
  bool grey = false;
  float saturation = 0;
  double time = 0;
  // Camera-space depth of the runner's back: solids wholly nearer than this stand between the
  // camera and the runner and are left out, so the runner and the road ahead stay in sight.
  float clearNearerThan = -1e9f;
  float runnerZ = -1e9f;                  // world z of the runner (walls just ahead see-through)
  const GameObject* pickedOut = nullptr;  // drawn in its own colours, outlined

  Vec3 ToCamera(Vec3 w) const { return inv * (w - pos); }
};

class Builder {
 public:
  Builder(TriangleBatch& batch, const View& view) : batch_(batch), view_(view) {}

  Color Grade(Color c) const {
    if (ownColours_) return Mix(c, Color{1, 1, 1, c.a}, flash_);
    return view_.grey ? Saturate(c, view_.saturation) : c;
  }
  // While set, colours skip the grading and are lit up by `flash` (0..1) toward white: the
  // picked-out object.
  void OwnColours(bool on, float flash = 0) {
    ownColours_ = on;
    flash_ = flash;
  }
  // Added to the depth of what is drawn while set (negative: drawn over what is at its place).
  void DepthBias(float bias) { depthBias_ = bias; }

  // `fogDepth` < 0: fog at the vertex's own depth.
  SDL_Vertex Vertex(Vec3 cam, Color c, float u = 0, float v = 0, float fogDepth = -1) const {
    float fog = Clamp01(((fogDepth >= 0 ? fogDepth : cam.z) - kFogStart) / (kFogEnd - kFogStart));
    Color g = Grade(c);
    Color f = Grade(kFog);
    auto ch = [&](float a, float b) {
      return uint8_t(std::clamp(Lerp(a, b, fog), 0.f, 1.f) * 255);
    };
    SDL_Vertex out;
    out.position = {view_.cx + cam.x / cam.z * view_.focal, view_.cy - cam.y / cam.z * view_.focal};
    out.color = {ch(g.r, f.r), ch(g.g, f.g), ch(g.b, f.b), uint8_t(Clamp01(c.a) * 255)};
    out.tex_coord = {u, v};
    return out;
  }

  // A convex polygon in world space, flat colour; clipped at the near plane.
  void Poly(const Vec3* world, int n, Color c, int layer, float depthBias = 0) {
    Vec3 cam[16];
    int m = 0;
    Vec3 in[12];
    n = std::min(n, 12);
    for (int i = 0; i < n; ++i) in[i] = view_.ToCamera(world[i]);
    bool anyNear = false;
    float minZ = 1e9f;
    for (int i = 0; i < n; ++i) {
      minZ = std::min(minZ, in[i].z);
      anyNear |= in[i].z < kNear;
    }
    if (minZ > kFar) return;
    if (!anyNear) {
      std::copy(in, in + n, cam);
      m = n;
    } else {
      for (int i = 0; i < n; ++i) {
        Vec3 a = in[i], b = in[(i + 1) % n];
        bool ina = a.z >= kNear, inb = b.z >= kNear;
        if (ina) cam[m++] = a;
        if (ina != inb) cam[m++] = Lerp(a, b, (kNear - a.z) / (b.z - a.z));
      }
      if (m < 3) return;
    }
    float depth = 0;
    for (int i = 0; i < m; ++i) depth += cam[i].z;
    depth = depth / float(m) + depthBias + depthBias_;
    SDL_Vertex v[16];
    // One colour per polygon (fogged at its mean depth): the software renderer fills
    // uniformly coloured triangles much faster, and long faces are subdivided anyway.
    for (int i = 0; i < m; ++i)
      v[i] = Vertex(cam[i], c, 0, 0, std::max(0.f, depth - depthBias - depthBias_));
    batch_.AddFan(v, m, depth, layer);
  }

  // Lit face: shade from a fixed sun, subdivided so fog follows depth on long faces.
  void Face(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col, int layer, bool subdivide) {
    Vec3 n = (b - a).Cross(d - a).Normalized();
    Vec3 center = (a + b + c + d) * 0.25f;
    if (n.Dot(center - view_.pos) >= 0) return;  // facing away
    static const Vec3 sun = Vec3{-0.35f, 0.85f, -0.4f}.Normalized();
    float shade = 0.62f + 0.38f * std::max(0.f, n.Dot(sun));
    Color lit{col.r * shade, col.g * shade, col.b * shade, col.a};
    int su = 1, sv = 1;
    if (subdivide) {
      su = std::clamp(int(std::ceil((b - a).Length() / 30)), 1, 8);
      sv = std::clamp(int(std::ceil((d - a).Length() / 30)), 1, 8);
    }
    for (int i = 0; i < su; ++i)
      for (int j = 0; j < sv; ++j) {
        float u0 = float(i) / su, u1 = float(i + 1) / su, v0 = float(j) / sv,
              v1 = float(j + 1) / sv;
        auto at = [&](float u, float v) { return a + (b - a) * u + (d - a) * v; };
        Vec3 q[4] = {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
        Poly(q, 4, lit, layer);
      }
  }

  // A box given by its 8 corners (x, y, z bits: corner i has +x when i&1, +y when i&2, +z
  // when i&4).
  void Box(const Vec3* k, Color col, int layer, bool subdivide = false, Color top = {0, 0, 0, 0}) {
    Color t = top.a > 0 ? top : col;
    Face(k[0], k[4], k[6], k[2], col, layer, subdivide);  // -x
    Face(k[1], k[3], k[7], k[5], col, layer, subdivide);  // +x
    Face(k[0], k[1], k[5], k[4], col, layer, subdivide);  // -y
    Face(k[2], k[6], k[7], k[3], t, layer, subdivide);    // +y
    Face(k[0], k[2], k[3], k[1], col, layer, subdivide);  // -z
    Face(k[4], k[5], k[7], k[6], col, layer, subdivide);  // +z
  }

  // A box in an object's frame: `place(local)` maps local points to world.
  template <class F>
  void LocalBox(F place, Vec3 center, Vec3 size, Color col, int layer = kSolidLayer,
                bool subdivide = false, Color top = {0, 0, 0, 0}) {
    Vec3 k[8];
    for (int i = 0; i < 8; ++i)
      k[i] = place(center + Vec3{(i & 1 ? 0.5f : -0.5f) * size.x, (i & 2 ? 0.5f : -0.5f) * size.y,
                                 (i & 4 ? 0.5f : -0.5f) * size.z});
    Box(k, col, layer, subdivide, top);
  }

  // An upright prism (discs, coins) around `center`, turned by `yaw` about y, lying on its side
  // so its caps face along z before the turn.
  void Disc(Vec3 center, float radius, float thickness, float yaw, Color col, Color rim) {
    constexpr int kSides = 10;
    Vec3 front[kSides], back[kSides];
    for (int i = 0; i < kSides; ++i) {
      float a = 2 * kPi * float(i) / kSides;
      Vec3 p{radius * std::cos(a), radius * std::sin(a), 0};
      front[i] = center + RotateY(p + Vec3{0, 0, -thickness / 2}, yaw);
      back[i] = center + RotateY(p + Vec3{0, 0, thickness / 2}, yaw);
    }
    Vec3 fr[kSides];
    for (int i = 0; i < kSides; ++i) fr[i] = front[kSides - 1 - i];
    CapFace(fr, kSides, col);
    CapFace(back, kSides, col);
    for (int i = 0; i < kSides; ++i) {
      int j = (i + 1) % kSides;
      Face(front[i], front[j], back[j], back[i], rim, kSolidLayer, false);
    }
  }

  void CapFace(const Vec3* p, int n, Color col) {
    Vec3 nrm = (p[1] - p[0]).Cross(p[2] - p[0]).Normalized();
    Vec3 c{};
    for (int i = 0; i < n; ++i) c += p[i];
    c = c / float(n);
    if (nrm.Dot(c - view_.pos) >= 0) return;
    Poly(p, n, col, kSolidLayer);
  }

  // A camera-facing flat shape (bubbles, stars, flames) of `n` points around `center`.
  void Billboard(Vec3 center, const float* radii, int n, float rotation, Color col,
                 float depthBias = 0) {
    Vec3 c = view_.ToCamera(center);
    if (c.z < kNear + 2 || c.z > kFar) return;
    SDL_Vertex v[24];
    n = std::min(n, 22);
    v[0] = Vertex(c, col);
    for (int i = 0; i <= n; ++i) {
      float a = rotation + 2 * kPi * float(i % n) / float(n);
      v[i + 1] = Vertex(c + Vec3{radii[i % n] * std::cos(a), radii[i % n] * std::sin(a), 0}, col);
    }
    batch_.AddFan(v, n + 2, c.z + depthBias, kSolidLayer);
  }

  void Sprite(Vec3 center, float half, SDL_Texture* tex, Color col, float depthBias = 0) {
    Vec3 c = view_.ToCamera(center);
    if (c.z < kNear + 2 || c.z > kFar || !tex) return;
    SDL_Vertex v[4] = {
        Vertex(c + Vec3{-half, half, 0}, col, 0, 0), Vertex(c + Vec3{half, half, 0}, col, 1, 0),
        Vertex(c + Vec3{half, -half, 0}, col, 1, 1), Vertex(c + Vec3{-half, -half, 0}, col, 0, 1)};
    batch_.AddFan(v, 4, c.z + depthBias, kSolidLayer, tex);
  }

  const View& view() const { return view_; }

 private:
  TriangleBatch& batch_;
  const View& view_;
  bool ownColours_ = false;
  float flash_ = 0;
  float depthBias_ = 0;
};

GameObject* FindCamera(World& world) {
  if (GameObject* cam = world.FindObject("Camera")) return cam;
  for (GameObject* r : world.roots())
    if (r->activeInHierarchy())
      if (GameObject* c = r->Find("Camera")) return c;
  if (auto* v = world.FindObjectOfType<PostProcessVolume>()) return &v->gameObject();
  return nullptr;
}

// World placement of an object's local points.
struct Placer {
  const GameObject* obj;
  Vec3 operator()(Vec3 local) const { return obj->TransformPoint(local); }
};

void DrawRunner(Builder& b, GameObject& runner, double time) {
  auto* animator = runner.GetComponentInChildren<Animator>(true);
  int ani = animator ? animator->GetInteger("Ani") : 0;
  float fall = animator ? Clamp01(float(animator->GetInteger("Fall")) / 100) : 0;
  auto on = [&](const char* name) {
    GameObject* o = runner.Find(name);
    return o && o->activeSelf();
  };
  const Mat3 rot = runner.worldRotation();
  const Vec3 base = runner.position();

  // Pose: the whole body turns about the feet (`bodyPitch`), limbs about hips and shoulders.
  float phase = float(time) * 13.f;
  float legL = 0, legR = 0, armL = 0, armR = 0, bodyPitch = 0, bob = 0;
  switch (ani) {
    case 1:  // jumping: knees up, arms raised
      legL = legR = -55;
      armL = armR = -150;
      break;
    case 2:  // sliding: lying back, feet first
      bodyPitch = -72;
      legL = legR = -15;
      armL = armR = -160;
      break;
    case 4:  // knocked down: thrown onto the back, arms flung over the head; then still
      bodyPitch = -84 * fall;
      legL = -10 * fall;
      legR = -25 * fall;
      armL = -175 * fall;
      armR = -150 * fall;
      break;
    case 3:  // rocket: leaning into the flight, legs trailing
      bodyPitch = 28;
      legL = 20;
      legR = 32;
      armL = armR = 40;
      break;
    default:  // running
      legL = 38 * std::sin(phase);
      legR = -legL;
      armL = -42 * std::sin(phase);
      armR = -armL;
      bob = 0.8f * std::fabs(std::sin(phase));
      break;
  }
  auto body = [&](Vec3 p) { return base + rot * RotateX(p + Vec3{0, bob, 0}, bodyPitch); };
  auto limb = [&](Vec3 pivot, float angle) {
    return [&, pivot, angle](Vec3 p) { return body(pivot + RotateX(p, angle)); };
  };
  const Color shirt{0.10f, 0.62f, 0.92f, 1}, pants{0.16f, 0.18f, 0.36f, 1},
      skin{0.98f, 0.80f, 0.64f, 1}, hair{0.30f, 0.18f, 0.10f, 1}, shoe{0.95f, 0.95f, 0.95f, 1};
  for (auto [x, a] : {std::pair{-1.8f, legL}, std::pair{1.8f, legR}}) {
    auto leg = limb({x, 9, 0}, a);
    b.LocalBox(leg, {0, -4.3f, 0}, {2.8f, 8.6f, 2.8f}, pants);
    b.LocalBox(leg, {0, -8.6f, 0.6f}, {3.0f, 1.4f, 4.0f}, shoe);
  }
  b.LocalBox(body, {0, 13, 0}, {7.2f, 8, 3.8f}, shirt);
  for (auto [x, a] : {std::pair{-4.8f, armL}, std::pair{4.8f, armR}}) {
    auto arm = limb({x, 16.4f, 0}, a);
    b.LocalBox(arm, {0, -3.4f, 0}, {2.2f, 7.2f, 2.2f}, shirt);
    b.LocalBox(arm, {0, -7.4f, 0}, {2.0f, 1.8f, 2.0f}, skin);
  }
  b.LocalBox(body, {0, 19, 0}, {4.8f, 4.8f, 4.6f}, skin);
  b.LocalBox(body, {0, 21.1f, -0.4f}, {5.0f, 1.2f, 4.6f}, hair);
  // The camera sees the runner from behind: the back of the head is hair, not a blank face.
  b.LocalBox(body, {0, 19.4f, -2.2f}, {5.0f, 4.2f, 0.6f}, hair);

  if (on("HelmetObj")) {
    const Color gold{1.0f, 0.78f, 0.10f, 1};
    b.LocalBox(body, {0, 20.2f, 0}, {6.0f, 4.4f, 5.8f}, gold);
    b.LocalBox(body, {0, 19.0f, 2.6f}, {5.0f, 1.6f, 1.0f}, Color{0.15f, 0.2f, 0.3f, 1});
  }
  if (on("RocketObj")) {
    const Color red{0.90f, 0.16f, 0.14f, 1}, metal{0.78f, 0.80f, 0.85f, 1};
    for (float x : {-1.9f, 1.9f}) {
      b.LocalBox(body, {x, 13.2f, -3.6f}, {3.0f, 8.5f, 3.0f}, red, kSolidLayer, false, metal);
      float flicker = 0.7f + 0.3f * std::sin(float(time) * 40 + x);
      float r[3] = {2.2f * flicker, 1.2f, 1.2f};
      b.Billboard(body({x, 7.5f, -3.6f}), r, 3, -kPi / 2, Color{1.0f, 0.55f, 0.1f, 0.85f}, -1);
      float r2[3] = {1.2f * flicker, 0.7f, 0.7f};
      b.Billboard(body({x, 7.8f, -3.6f}), r2, 3, -kPi / 2, Color{1.0f, 0.95f, 0.5f, 0.95f}, -1.2f);
    }
  }
  if (on("TrackslipObj")) {
    // A spinning ring of yellow marks around the feet.
    for (int i = 0; i < 10; ++i) {
      float a = float(time) * 6 + 2 * kPi * float(i) / 10;
      Vec3 p = base + Vec3{7 * std::cos(a), 0.6f, 7 * std::sin(a)};
      b.LocalBox([&](Vec3 v) { return p + RotateY(v, -a * 180 / kPi); }, {}, {1.6f, 0.6f, 3.2f},
                 Color{1.0f, 0.86f, 0.12f, 1});
    }
  }
  if (on("MagnetObj")) {
    // A translucent shield bubble in front of the runner.
    float r[20];
    for (float& x : r) x = 14;
    b.Billboard(base + rot * Vec3{0, 11, 0}, r, 20, 0, Color{0.35f, 0.65f, 1.0f, 0.28f}, -12);
    b.LocalBox(body, {0, 24.5f, 0}, {5.5f, 1.6f, 1.6f}, Color{0.85f, 0.1f, 0.15f, 1});
    b.LocalBox(body, {-2.2f, 23.2f, 0}, {1.2f, 2.4f, 1.6f}, Color{0.8f, 0.82f, 0.86f, 1});
    b.LocalBox(body, {2.2f, 23.2f, 0}, {1.2f, 2.4f, 1.6f}, Color{0.8f, 0.82f, 0.86f, 1});
  }
}

// Whether a box (placed by `place` from local points) lies wholly nearer than the runner.
template <class F>
bool Passed(const View& view, F place, Vec3 center, Vec3 size) {
  for (int i = 0; i < 8; ++i) {
    Vec3 corner = center + Vec3{(i & 1 ? 0.5f : -0.5f) * size.x, (i & 2 ? 0.5f : -0.5f) * size.y,
                                (i & 4 ? 0.5f : -0.5f) * size.z};
    if (view.ToCamera(place(corner)).z >= view.clearNearerThan) return false;
  }
  return true;
}

// The box's twelve edges as gold bars: the picked-out object's outline.
template <class F>
void Outline(Builder& b, F place, Vec3 center, Vec3 size) {
  constexpr float kBar = 1.4f;
  const Color c{1.0f, 0.8f, 0.05f, 1};
  const Vec3 h = size * 0.5f;
  b.DepthBias(-4);  // over the faces it rims
  for (int axis = 0; axis < 3; ++axis)
    for (float u : {-1.f, 1.f})
      for (float w : {-1.f, 1.f}) {
        Vec3 at = center, dims{kBar, kBar, kBar};
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        (&at.x)[a1] += u * (&h.x)[a1];
        (&at.x)[a2] += w * (&h.x)[a2];
        (&dims.x)[axis] = (&size.x)[axis] + kBar;
        b.LocalBox(place, at, dims, c);
      }
  b.DepthBias(0);
}

void DrawBoxColliderBody(Builder& b, BoxCollider& box, bool picked);

void DrawBoxCollider(Builder& b, BoxCollider& box) {
  const bool picked = &box.gameObject() == b.view().pickedOut;
  if (!picked) {
    DrawBoxColliderBody(b, box, false);
    return;
  }
  // it flashes four times a second
  const bool lit = std::fmod(b.view().time * 4, 1.0) < 0.5;
  b.OwnColours(true, lit ? 0.45f : 0.f);
  DrawBoxColliderBody(b, box, true);
  b.OwnColours(true);
  Outline(b, Placer{&box.gameObject()}, box.center, box.size);
  b.OwnColours(false);
}

void DrawBoxColliderBody(Builder& b, BoxCollider& box, bool picked) {
  GameObject& obj = box.gameObject();
  std::string_view kind = Kind(obj.name());
  Vec3 s = box.size;
  // Invisible volumes: bounds of the world, swipe-hint zones, the helmet's catch volume.
  if (std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}) > 20000) return;
  if (kind == "UpGuide" || kind == "DownGuide" || kind == "HelmetObj") return;
  if (obj.GetComponentInParent<CharacterMover>(true)) return;

  Placer at{&obj};
  const double t = b.view().time;
  if (kind != "Floor" && Passed(b.view(), at, box.center, s)) return;
  if (kind == "Floor") {
    b.LocalBox(at, box.center, s, Color{0.30f, 0.32f, 0.38f, 1}, kRoadLayer, true,
               Color{0.36f, 0.38f, 0.45f, 1});
    // Edge lines and dashed lane marks lie on the surface, drawn over the road.
    float top = box.center.y + s.y / 2 + 0.05f;
    for (float x : {-s.x / 2 + 1.2f, s.x / 2 - 1.2f})
      b.LocalBox(at, {box.center.x + x, top, box.center.z}, {1.2f, 0.02f, s.z},
                 Color{0.95f, 0.95f, 0.9f, 1}, kRoadMarkLayer, true);
    for (float x : {-s.x / 6, s.x / 6})
      for (float z = -s.z / 2 + 5; z < s.z / 2; z += 20)
        b.LocalBox(at, {box.center.x + x, top, box.center.z + z}, {0.9f, 0.02f, 8},
                   Color{0.92f, 0.92f, 0.85f, 1}, kRoadMarkLayer);
    return;
  }
  if (kind == "Coin") {
    float yaw = float(t) * 160 + float(Hash(obj.name()) % 360);
    Vec3 c = obj.TransformPoint(box.center);
    b.Disc(c, 2.4f, 0.9f, yaw, Color{1.0f, 0.82f, 0.12f, 1}, Color{0.85f, 0.6f, 0.05f, 1});
    return;
  }
  if (kind == "Gem") {
    Vec3 c = obj.TransformPoint(box.center) + Vec3{0, 0.6f * std::sin(float(t) * 3), 0};
    float yaw = float(t) * 90;
    Vec3 top = c + Vec3{0, 3.6f, 0}, bottom = c + Vec3{0, -3.6f, 0};
    Vec3 ring[4];
    for (int i = 0; i < 4; ++i) ring[i] = c + RotateY({2.8f, 0, 0}, yaw + 90.f * float(i));
    const Color hi{0.35f, 0.95f, 1.0f, 1}, lo{0.55f, 0.25f, 0.95f, 1};
    for (int i = 0; i < 4; ++i) {
      Vec3 u[3] = {top, ring[(i + 1) % 4], ring[i]};
      Vec3 d[3] = {bottom, ring[i], ring[(i + 1) % 4]};
      b.CapFace(u, 3, hi);
      b.CapFace(d, 3, lo);
    }
    return;
  }
  Color col{0.6f, 0.6f, 0.65f, 1};
  Color top{0, 0, 0, 0};
  // Everything that kills wears red and white; pads are green (rush) and magenta (slip);
  // rewards are gold and cyan.
  auto striped = [&](float y0, float height, int stripes) {
    for (int i = 0; i < stripes; ++i) {
      float w = s.x / float(stripes);
      Color c = i % 2 ? Color{0.98f, 0.96f, 0.92f, 1} : Color{0.90f, 0.14f, 0.12f, 1};
      b.LocalBox(at,
                 {box.center.x - s.x / 2 + w * (float(i) + 0.5f), y0 + height / 2, box.center.z},
                 {w, height, s.z}, c);
    }
  };
  if (kind == "Barrier") {
    // A low solid wall to jump over, as high and deep as what it kills with.
    striped(box.center.y - s.y / 2, s.y, 6);
    return;
  }
  if (kind == "Bar") {
    // A board to slide under, filling exactly what it kills with, on posts outside the road; the
    // open space under it is lit (a bright patch on the road, lamps along its underside), so it
    // reads as a gap and not as a block standing on the road.
    float y0 = box.center.y - s.y / 2, y1 = box.center.y + s.y / 2;
    const Color post{0.35f, 0.36f, 0.40f, 1}, light{1.0f, 0.93f, 0.55f, 1};
    for (float x : {-s.x / 2 - 1.5f, s.x / 2 + 1.5f}) {
      b.LocalBox(at, {box.center.x + x, (y1 + 1) / 2, box.center.z},
                 {3, y1 + 1, std::min(s.z, 3.f)}, post);
      b.LocalBox(at, {box.center.x + x, y1 + 1.5f, box.center.z}, {4, 1, std::min(s.z, 3.f) + 1},
                 Color{0.95f, 0.95f, 0.9f, 1});
    }
    // the board's object stands on the road: its local y 0 is the road's surface
    b.LocalBox(at, {box.center.x, 0.05f, box.center.z}, {s.x - 2, 0.02f, s.z + 14}, light,
               kRoadMarkLayer);
    for (float x = -s.x / 2 + 4; x < s.x / 2 - 2; x += 8)
      b.LocalBox(at, {box.center.x + x, y0 - 0.4f, box.center.z - s.z / 2 + 0.6f}, {3, 0.8f, 1.2f},
                 light);
    striped(y0, s.y, 8);
    return;
  }
  if (kind == "Block") {
    col = {0.80f, 0.13f, 0.14f, 1};
    top = {0.98f, 0.92f, 0.90f, 1};
    // Just ahead of the runner a wall is see-through (its white top stays solid), so the rows
    // behind it stay readable; the picked-out killer stays solid.
    const float ahead = obj.TransformPoint(box.center).z - b.view().runnerZ;
    if (!picked && ahead < kSeeThroughUntil)
      col.a = Lerp(kSeeThroughAlpha, 1,
                   Clamp01((ahead - kSeeThroughFrom) / (kSeeThroughUntil - kSeeThroughFrom)));
  } else if (kind == "Rush") {
    col = {0.10f, 0.85f, 0.55f, 1};
    float pulse = 0.5f + 0.5f * std::sin(float(t) * 8);
    top = {0.2f + 0.3f * pulse, 1.0f, 0.65f + 0.2f * pulse, 1};
  } else if (kind == "Slip") {
    col = {0.80f, 0.18f, 0.70f, 1};
    top = {0.95f, 0.35f, 0.85f, 1};
  } else if (!box.isTrigger) {
    col = {0.55f, 0.56f, 0.62f, 1};
  } else {
    uint32_t h = Hash(kind);
    col = {0.4f + float(h % 50) / 100, 0.4f + float((h >> 8) % 50) / 100,
           0.4f + float((h >> 16) % 50) / 100, 1};
  }
  b.LocalBox(at, box.center, s, col, kSolidLayer, false, top);
  if (kind == "Rush" || kind == "Slip") {
    // Chevrons (rush) or diagonal stripes (slip) on the pad.
    float y = box.center.y + s.y / 2 + 0.05f;
    for (int i = 0; i < 3; ++i) {
      float z = box.center.z - s.z / 2 + s.z * (float(i) + 0.5f) / 3;
      Color mark = kind == "Rush" ? Color{1, 1, 1, 1} : Color{0.15f, 0.15f, 0.15f, 1};
      for (float side : {-1.f, 1.f}) {
        float yaw = kind == "Rush" ? side * 35.f : 35.f;
        Vec3 c{box.center.x + side * s.x * 0.2f, y, z};
        b.LocalBox([&](Vec3 v) { return at(c + RotateY(v, yaw)); }, {}, {s.x * 0.35f, 0.05f, 1.0f},
                   mark);
      }
    }
  }
}

void DrawProp(Builder& b, GameObject& prop) {
  uint32_t h = Hash(prop.name(), Hash(prop.parent() ? prop.parent()->name() : ""));
  Vec3 sc = prop.lossyScale();
  float w = (16 + float(h % 12)) * sc.x, d = (16 + float((h >> 4) % 12)) * sc.z;
  float height = (28 + float((h >> 8) % 60)) * sc.y;
  static const Color palette[] = {{0.93f, 0.78f, 0.62f, 1},
                                  {0.70f, 0.80f, 0.92f, 1},
                                  {0.95f, 0.66f, 0.60f, 1},
                                  {0.80f, 0.88f, 0.70f, 1},
                                  {0.88f, 0.84f, 0.95f, 1}};
  Color col = palette[(h >> 14) % 5];
  Vec3 p = prop.position();
  auto at = [&](Vec3 v) { return p + v; };
  if (Passed(b.view(), at, {0, height / 2, 0}, {w, height, d})) return;
  b.LocalBox(at, {0, height / 2, 0}, {w, height, d}, col, kSolidLayer, true,
             Color{col.r * 0.8f, col.g * 0.8f, col.b * 0.85f, 1});
  // Windows on the side that faces the road.
  float side = p.x < 0 ? 1.f : -1.f;
  for (float y = 8; y + 6 < height; y += 10)
    for (float z = -d / 2 + 4; z + 3 < d / 2; z += 7)
      b.LocalBox(at, {side * (w / 2 + 0.05f), y, z + 1.5f}, {0.1f, 5, 3.5f},
                 Color{0.25f, 0.35f, 0.50f, 1});
}

void Walk(Builder& b, GameObject& obj, TextureCache& textures, World& world, double time) {
  if (!obj.activeInHierarchy()) return;
  // UI lives under canvases and is drawn by the UI painter.
  if (obj.GetComponent<ui::Canvas>()) return;
  if (auto* mover = obj.GetComponent<CharacterMover>(); mover && mover->enabled()) {
    DrawRunner(b, obj, time);
  }
  for (auto& c : obj.components())
    if (auto* box = dynamic_cast<BoxCollider*>(c.get()); box && box->enabled())
      DrawBoxCollider(b, *box);
  std::string_view kind = Kind(obj.name());
  if (kind == "Prop" && obj.components().empty()) DrawProp(b, obj);
  if (kind == "3D_Star_02" && b.view().ToCamera(obj.position()).z >= b.view().clearNearerThan) {
    Vec3 c = obj.position();
    // The pick-ups' sparkle: large and pulsing on the bigger ones, a glint on coins.
    bool big = obj.parent() && Kind(obj.parent()->name()) != "Coin";
    float half = big ? 6.5f + 0.8f * std::sin(float(time) * 5) : 3.2f;
    if (SDL_Texture* star =
            textures.Get(textures.Load(world.resources(), "Effect/Star"), b.view().grey)) {
      b.Sprite(c, half, star, Color{1, 1, 1, big ? 0.95f : 0.8f}, 1);
    } else if (big) {
      float r[10];
      for (int i = 0; i < 10; ++i) r[i] = i % 2 ? 2.4f : 6.0f;
      b.Billboard(c, r, 10, float(time), Color{1.0f, 0.95f, 0.45f, 0.9f}, 1);
    }
  }
  for (GameObject* child : obj.children()) Walk(b, *child, textures, world, time);
}

}  // namespace

namespace {

// The camera's view of the world for a width x height picture; false without a camera.
bool MakeView(World& world, int width, int height, View& view, Mat3& rot) {
  view.time = world.time().time;
  GameObject* camObj = FindCamera(world);
  // A scene without a camera (menus only) has no world to show.
  if (!camObj) return false;
  view.pos = camObj->position();
  rot = camObj->worldRotation();
  if (auto* volume = camObj->GetComponent<PostProcessVolume>(); volume && volume->enabled()) {
    view.grey = volume->profile.colorGrading.active;
    view.saturation = volume->profile.colorGrading.saturation;
    view.pickedOut = volume->profile.pickedOut.Get();
  }
  view.inv = rot.Transposed();
  view.cx = float(width) / 2;
  view.cy = float(height) / 2;
  view.focal = float(height) / 2 / std::tan(kVerticalFov / 2 * kPi / 180);

  if (auto* mover = world.FindObjectOfType<CharacterMover>(); mover && mover->enabled()) {
    Vec3 back = mover->gameObject().position() - rot * Vec3{0, 0, mover->radius};
    view.clearNearerThan = view.ToCamera(back).z;
    view.runnerZ = mover->gameObject().position().z;
  }
  return true;
}

}  // namespace

std::optional<Vec2> ScreenPoint(World& world, Vec3 point, int width, int height) {
  View view;
  Mat3 rot;
  if (!MakeView(world, width, height, view, rot)) return std::nullopt;
  const Vec3 c = view.ToCamera(point);
  if (c.z < kNear) return std::nullopt;
  return Vec2{view.cx + c.x / c.z * view.focal, view.cy - c.y / c.z * view.focal};
}

void WorldPainter::Draw(SDL_Renderer* renderer, World& world, int width, int height,
                        TextureCache& textures) {
  View view;
  Mat3 rot;
  if (!MakeView(world, width, height, view, rot)) return;

  Builder b(batch_, view);

  // Sky and ground as horizontal bands (plain fills are cheap for the software renderer): the
  // sky runs from the zenith colour to the fog colour at the horizon; each ground band takes
  // the fog of the distance at which its row meets the ground plane.
  Vec3 fwd = rot * Vec3{0, 0, 1};
  Vec3 flat = Vec3{fwd.x, 0, fwd.z}.Normalized();
  if (flat.Length() < 0.5f) flat = {0, 0, 1};
  Vec3 h = view.ToCamera(view.pos + flat * 10000);
  float horizon = h.z > 0 ? std::clamp(view.cy - h.y / h.z * view.focal, 0.f, float(height)) : 0;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  auto fill = [&](Color c, int y0, int y1) {
    Color g = b.Grade(c);
    SDL_SetRenderDrawColor(renderer, uint8_t(g.r * 255), uint8_t(g.g * 255), uint8_t(g.b * 255),
                           255);
    SDL_Rect r{0, y0, width, y1 - y0};
    SDL_RenderFillRect(renderer, &r);
  };
  const int kSkyBand = 12, kGroundBand = 4;
  int hz = int(horizon);
  for (int y = 0; y < hz; y += kSkyBand) {
    float t = hz > 0 ? (float(y) + kSkyBand / 2.f) / float(hz) : 1;
    fill(Mix(kSkyTop, kFog, Clamp01(t * t)), y, std::min(hz, y + kSkyBand));
  }
  for (int y = hz; y < height; y += kGroundBand) {
    float py = float(y) + kGroundBand / 2.f;
    Vec3 dir = rot * Vec3{0, -(py - view.cy) / view.focal, 1};
    float fog = 1;
    if (dir.y < -1e-4f) {
      float depth = (view.pos.y + 0.1f) / -dir.y;  // camera-space depth: the ray's z is 1
      fog = Clamp01((depth - kFogStart) / (kFogEnd - kFogStart));
    }
    fill(Mix(kGround, kFog, fog), y, std::min(height, y + kGroundBand));
  }

  for (GameObject* root : world.roots()) Walk(b, *root, textures, world, view.time);
  lastItems_ = batch_.itemCount();
  batch_.Flush(renderer);
}

}  // namespace engine::sdl
