// Templates: fields, references, nested templates, the registry, copies and resources.
#include "Fixture.h"
#include "engine/Log.h"
#include "engine/Template.h"

using namespace engine;
using enginetest::TempResources;
using enginetest::WorldTest;

namespace {

struct Mover : Component {
  float speed = 0;
  int lane = -1;
  bool loop = false;
  std::string label;
  Vec2 size;
  Vec3 center;
  Color tint;
  std::vector<int> lanes;
  std::vector<Vec3> path;
  void Read(FieldReader& f) override {
    f.Get("speed", speed);
    f.Get("lane", lane);
    f.Get("loop", loop);
    f.Get("label", label);
    f.Get("size", size);
    f.Get("center", center);
    f.Get("tint", tint);
    f.Get("lanes", lanes);
    f.Get("path", path);
  }
};

// Holds references; records at Awake what they pointed to.
struct Linker : Component {
  Ref<GameObject> target;
  GameObject* raw = nullptr;
  Ref<Mover> mover;
  Mover* rawMover = nullptr;
  std::string seenAtAwake;
  void Read(FieldReader& f) override {
    f.Get("Target", target);
    f.Get("Raw", raw);
    f.Get("Mover", mover);
    f.Get("RawMover", rawMover);
  }
  void Awake() override {
    seenAtAwake = (target ? target->name() : "-") + "/" + (rawMover ? rawMover->label : "-");
  }
};

class TemplateTest : public WorldTest {
 protected:
  TemplateTest() {
    Registry::Add<Mover>("Mover");
    Registry::Add<Linker>("Linker");
  }
};

TEST_F(TemplateTest, ObjectMembersAndComponentFields) {
  files.Write("Thing.json", R"({
    "name": "Thing", "position": [1, 2, 3], "scale": [2, 2, 2], "euler": [0, 90, 0],
    "components": [ { "type": "Mover", "speed": 4.5, "lane": 2, "loop": true, "label": "fast",
                      "size": [3, 4], "center": [0, 1, 0], "tint": [1, 0, 0, 0.5],
                      "lanes": [0, 1, 2], "path": [[0, 0, 0], [0, 0, 10]] } ],
    "children": [ { "name": "Off", "active": false } ]
  })");
  GameObject* o = GameObject::Instantiate("Thing");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->name(), "Thing");
  EXPECT_EQ(o->localPosition(), (Vec3{1, 2, 3}));
  EXPECT_EQ(o->localScale(), (Vec3{2, 2, 2}));
  EXPECT_EQ(o->localEulerAngles(), (Vec3{0, 90, 0}));
  auto* m = o->GetComponent<Mover>();
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->speed, 4.5f);
  EXPECT_EQ(m->lane, 2);
  EXPECT_TRUE(m->loop);
  EXPECT_EQ(m->label, "fast");
  EXPECT_EQ(m->size, (Vec2{3, 4}));
  EXPECT_EQ(m->center, (Vec3{0, 1, 0}));
  EXPECT_EQ(m->tint, (Color{1, 0, 0, 0.5f}));
  EXPECT_EQ(m->lanes, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(m->path.size(), 2u);
  EXPECT_EQ(m->path[1], (Vec3{0, 0, 10}));
  EXPECT_EQ(m->TypeName(), "Mover");
  ASSERT_NE(o->Find("Off"), nullptr);
  EXPECT_FALSE(o->Find("Off")->activeSelf());
}

TEST(FieldReaderTest, WrongKindsAreNotPresentAndLeaveTheOutput) {
  auto fields = nlohmann::ordered_json::parse(
      R"({ "f": "text", "i": 1.5, "b": 1, "v": [1, 2], "s": 3, "list": [1, "x"], "c": [1, 0, 0] })");
  FieldReader f(fields);
  float fv = 7;
  int iv = 7;
  bool bv = false;
  Vec3 v{7, 7, 7};
  std::string s = "keep";
  std::vector<int> list{9};
  Color c{0, 0, 0, 0};
  EXPECT_FALSE(f.Get("f", fv));
  EXPECT_FALSE(f.Get("i", iv));
  EXPECT_FALSE(f.Get("b", bv));
  EXPECT_FALSE(f.Get("v", v));
  EXPECT_FALSE(f.Get("s", s));
  EXPECT_FALSE(f.Get("list", list));
  EXPECT_FALSE(f.Get("missing", fv));
  EXPECT_EQ(fv, 7);
  EXPECT_EQ(iv, 7);
  EXPECT_EQ(v, (Vec3{7, 7, 7}));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(list, (std::vector<int>{9}));
  EXPECT_TRUE(f.Get("c", c));  // rgb without alpha: opaque
  EXPECT_EQ(c, (Color{1, 0, 0, 1}));
}

TEST_F(TemplateTest, ReferencesResolveBeforeAwake) {
  // The linker is listed before the objects it points to exist.
  files.Write("Rig.json", R"({
    "name": "Rig",
    "components": [ { "type": "Linker", "Target": { "ref": "Body/Head" }, "Raw": { "ref": "." },
                      "Mover": { "ref": "Body", "component": "Mover" },
                      "RawMover": { "ref": "Body/Head" } } ],
    "children": [ { "name": "Body", "components": [ { "type": "Mover", "label": "body" } ],
                    "children": [ { "name": "Head",
                                    "components": [ { "type": "Mover", "label": "head" } ] } ] } ]
  })");
  GameObject* rig = GameObject::Instantiate("Rig");
  ASSERT_NE(rig, nullptr);
  auto* l = rig->GetComponent<Linker>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->target.Get(), rig->Find("Body/Head"));
  EXPECT_EQ(l->raw, rig);
  EXPECT_EQ(l->mover.Get(), rig->Find("Body")->GetComponent<Mover>());
  EXPECT_EQ(l->rawMover->label, "head");
  EXPECT_EQ(l->seenAtAwake, "Head/head");
}

TEST_F(TemplateTest, UnresolvedReferenceAndUnknownTypeAreLoggedAndSkipped) {
  files.Write("Odd.json", R"({
    "name": "Odd",
    "components": [ { "type": "NoSuchThing", "x": 1 },
                    { "type": "Linker", "Target": { "ref": "Nowhere" } },
                    { "type": "Mover", "speed": 2 } ]
  })");
  LogCapture log;
  GameObject* o = GameObject::Instantiate("Odd");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->components().size(), 2u);
  EXPECT_FLOAT_EQ(o->GetComponent<Mover>()->speed, 2);
  EXPECT_FALSE(o->GetComponent<Linker>()->target);
  EXPECT_TRUE(log.Contains("NoSuchThing"));
  EXPECT_TRUE(log.Contains("Nowhere"));
}

TEST_F(TemplateTest, NestedTemplatesWithOverrides) {
  files.Write("Obstacle/3.json", R"({
    "name": "Barrier", "position": [0, 0, 0],
    "components": [ { "type": "Linker", "Target": { "ref": "Bar" } } ],
    "children": [ { "name": "Bar", "components": [ { "type": "Mover", "label": "bar" } ] } ]
  })");
  files.Write("RoadChunks/001.json", R"({
    "name": "Chunk",
    "components": [ { "type": "Linker", "Target": { "ref": "Second/Bar" } } ],
    "children": [
      { "template": "Obstacle/3", "name": "First", "position": [0, 0, 10] },
      { "template": "Obstacle/3", "name": "Second", "position": [2, 0, 20], "active": false }
    ]
  })");
  GameObject* chunk = GameObject::Instantiate("RoadChunks/001");
  ASSERT_NE(chunk, nullptr);
  GameObject* first = chunk->Find("First");
  GameObject* second = chunk->Find("Second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->localPosition(), (Vec3{0, 0, 10}));
  EXPECT_EQ(second->localPosition(), (Vec3{2, 0, 20}));
  EXPECT_FALSE(second->activeSelf());
  // Each copy's own reference points inside that copy; the outer one crosses into the second.
  EXPECT_EQ(first->GetComponent<Linker>()->target.Get(), first->Find("Bar"));
  EXPECT_EQ(second->GetComponent<Linker>()->target.Get(), second->Find("Bar"));
  EXPECT_EQ(chunk->GetComponent<Linker>()->target.Get(), second->Find("Bar"));
}

TEST_F(TemplateTest, SelfIncludingTemplateStops) {
  files.Write("Loop.json", R"({ "name": "Loop", "children": [ { "template": "Loop" } ] })");
  LogCapture log;
  GameObject* o = GameObject::Instantiate("Loop");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->children().empty());
  EXPECT_TRUE(log.Contains("includes itself"));
}

TEST_F(TemplateTest, MissingAndMalformedTemplatesGiveNothing) {
  files.Write("Bad.json", "{ \"name\": \"Bad\", ");
  LogCapture log;
  EXPECT_EQ(GameObject::Instantiate("Absent"), nullptr);
  EXPECT_EQ(GameObject::Instantiate("Bad"), nullptr);
  EXPECT_TRUE(log.Contains("Malformed JSON in resource 'Bad'"));
  EXPECT_TRUE(world->roots().empty());
}

struct Stateful : Component {
  int hits = 0;
  std::unique_ptr<Component> Clone() const override {
    auto c = std::make_unique<Stateful>();
    c->hits = hits;
    return c;
  }
};
struct Plain : Component {};

TEST_F(TemplateTest, InstantiatingALiveObjectCopiesItsComponents) {
  files.Write("Rig.json", R"({
    "name": "Rig",
    "components": [ { "type": "Linker", "Target": { "ref": "Part" } },
                    { "type": "Mover", "speed": 3, "enabled": false } ],
    "children": [ { "name": "Part", "position": [0, 1, 0] } ]
  })");
  GameObject* original = GameObject::Instantiate("Rig");
  ASSERT_NE(original, nullptr);
  original->GetComponent<Mover>()->speed = 99;  // runtime change: not a template field
  original->AddComponent<Stateful>()->hits = 5;
  original->AddComponent<Plain>();
  GameObject* parent = GameObject::Create("Parent");

  LogCapture log;
  GameObject* copy = GameObject::Instantiate(*original, parent);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent(), parent);
  EXPECT_EQ(copy->name(), "Rig");
  ASSERT_NE(copy->Find("Part"), nullptr);
  EXPECT_EQ(copy->Find("Part")->localPosition(), (Vec3{0, 1, 0}));
  // Template components are read again from their fields, references inside the copy.
  EXPECT_FLOAT_EQ(copy->GetComponent<Mover>()->speed, 3);
  EXPECT_FALSE(copy->GetComponent<Mover>()->enabled());
  EXPECT_EQ(copy->GetComponent<Linker>()->target.Get(), copy->Find("Part"));
  EXPECT_EQ(copy->GetComponent<Stateful>()->hits, 5);
  EXPECT_EQ(copy->GetComponent<Plain>(), nullptr);
  EXPECT_EQ(log.lines().size(), 1u);  // the unregistered, unclonable one
}

TEST_F(TemplateTest, CopyUnderTheOriginalItself) {
  GameObject* o = GameObject::Create("Self");
  GameObject::Create("Kid", o);
  GameObject* copy = GameObject::Instantiate(*o, o);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(o->children().size(), 2u);
  EXPECT_EQ(copy->children().size(), 1u);
}

TEST_F(TemplateTest, ResourcesByPath) {
  files.Write("Text/hello.txt", "hi there");
  files.Write("GameConfig/LevelConfig.json", R"([1, 2])");
  files.Write("Sound/eat.wav", "RIFF");
  files.Write("ItemIcon/7.png", "PNG");
  Resources& r = world->resources();
  EXPECT_EQ(r.LoadText("Text/hello"), "hi there");
  EXPECT_EQ(r.LoadText("GameConfig/LevelConfig"), "[1, 2]");
  EXPECT_TRUE(r.Exists("Sound/eat"));
  EXPECT_EQ(r.AudioClipPath("Sound/eat"), files.root() / "Sound/eat.wav");
  EXPECT_EQ(r.PicturePath("ItemIcon/7"), files.root() / "ItemIcon/7.png");
  EXPECT_EQ(r.LoadBytes("ItemIcon/7"), "PNG");
  EXPECT_FALSE(r.Exists("Sound/none"));
  EXPECT_EQ(r.LoadText("Text/none"), std::nullopt);
  EXPECT_EQ(r.PicturePath("Sound/eat"), std::nullopt);

  // Paths climbing out of the root are refused even when the file exists.
  TempResources outside;
  outside.Write("secret.txt", "no");
  auto rel = std::filesystem::relative(outside.root() / "secret", files.root()).string();
  EXPECT_EQ(r.LoadText(rel), std::nullopt);
  EXPECT_EQ(r.LoadText((outside.root() / "secret").string()), std::nullopt);
}

TEST_F(TemplateTest, TemplatesAreCachedUntilCleared) {
  files.Write("C.json", R"({ "name": "One" })");
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "One");
  files.Write("C.json", R"({ "name": "Two" })");
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "One");
  world->resources().ClearCache();
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "Two");
}

TEST_F(TemplateTest, SceneReferencesReachSiblingRoots) {
  files.Write("Scenes/S.json", R"({ "objects": [
    { "name": "Camera", "components": [ { "type": "Linker", "Target": { "ref": "../Runner" } } ] },
    { "name": "Runner" } ] })");
  ASSERT_TRUE(world->LoadScene("S"));
  Step();
  GameObject* cam = world->FindObject("Camera");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->GetComponent<Linker>()->target.Get(), world->FindObject("Runner"));
}

}  // namespace
