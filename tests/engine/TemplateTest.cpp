// Templates: fields, references, nested templates, the registry, copies and resources.
#include <algorithm>
#include <filesystem>

#include "Fixture.h"
#include "engine/Log.h"
#include "engine/Template.h"

using namespace engine;
using enginetest::TempResources;
using enginetest::WorldTest;

namespace {

// Writes JSON templates into a resource folder, builds objects from them with
// GameObject::Instantiate and checks the fields, references and log lines that result. The fixture
// registers two components, so that a "type" string in the JSON becomes a component whose Read
// pulls its members out of a FieldReader; Mover takes plain values, Linker takes references. Tests
// that expect a complaint create a LogCapture before the call that should log. A file has to be
// written before its first load, because a parsed template stays cached until ClearCache.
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
  // The results of Get are ignored on purpose: a missing or unreadable member leaves its field
  // alone, so the initializers above serve as the defaults.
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
  // The four fields cover object and component references, each once as a Ref and once as a raw
  // pointer, so Read exercises a different Get for each.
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
  // Writes "-" for a reference that is still empty. With both resolved the text is like
  // "Head/head"; if Awake ran before references were filled in, it would be "-/-".
  void Awake() override {
    seenAtAwake = (target ? target->name() : "-") + "/" + (rawMover ? rawMover->label : "-");
  }
};

class TemplateTest : public WorldTest {
 protected:
  // Runs again for each test, since the test framework builds a new fixture every time, so the
  // same names are added repeatedly. It has to happen before Instantiate, which finds component
  // types by these names.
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
  // The template is named by its path without the extension.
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
  // Stops the test here if the list is short, since path[1] is read next.
  ASSERT_EQ(m->path.size(), 2u);
  EXPECT_EQ(m->path[1], (Vec3{0, 0, 10}));
  EXPECT_EQ(m->TypeName(), "Mover");
  // Find also returns inactive children, so "Off" can be looked up and its flag checked.
  ASSERT_NE(o->Find("Off"), nullptr);
  EXPECT_FALSE(o->Find("Off")->activeSelf());
}

// Needs no world or registry: the reader is given a parsed JSON object directly.
TEST(FieldReaderTest, WrongKindsAreNotPresentAndLeaveTheOutput) {
  auto fields = nlohmann::ordered_json::parse(
      R"({ "f": "text", "i": 1.5, "b": 1, "v": [1, 2], "s": 3, "list": [1, "x"], "c": [1, 0, 0] })");
  FieldReader f(fields);
  // The outputs start at values that the JSON does not contain, so a partial or converted write
  // would show up below.
  float fv = 7;
  int iv = 7;
  bool bv = false;
  Vec3 v{7, 7, 7};
  std::string s = "keep";
  std::vector<int> list{9};
  // Alpha starts at 0, so the 1 expected at the end must have been written by Get.
  Color c{0, 0, 0, 0};
  EXPECT_FALSE(f.Get("f", fv));
  // A fraction is refused rather than cut: 1.5 does not become 1.
  EXPECT_FALSE(f.Get("i", iv));
  EXPECT_FALSE(f.Get("b", bv));
  EXPECT_FALSE(f.Get("v", v));
  EXPECT_FALSE(f.Get("s", s));
  // The first entry is a valid int and the second is not. The list is replaced as a whole or not
  // at all, so it stays {9} and does not become {1}.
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
  // Paths start at the object that holds the component: "Body/Head" goes down from Rig, and "." is
  // Rig itself.
  EXPECT_EQ(l->target.Get(), rig->Find("Body/Head"));
  EXPECT_EQ(l->raw, rig);
  // Here the reference names the component type as well as the object. The next check leaves the
  // type out, and the Mover on Head is still found.
  EXPECT_EQ(l->mover.Get(), rig->Find("Body")->GetComponent<Mover>());
  EXPECT_EQ(l->rawMover->label, "head");
  // Proves the order: all children and their components exist and references are filled in before
  // Awake runs, even though Linker belongs to the outermost object.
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
  // Three components are listed and one has no registered type. It is dropped, and the Linker and
  // Mover after it are still built.
  EXPECT_EQ(o->components().size(), 2u);
  EXPECT_FLOAT_EQ(o->GetComponent<Mover>()->speed, 2);
  // A path that leads nowhere costs just the reference: the component stays, with an empty target.
  EXPECT_FALSE(o->GetComponent<Linker>()->target);
  EXPECT_TRUE(log.Contains("NoSuchThing"));
  EXPECT_TRUE(log.Contains("Nowhere"));
}

TEST_F(TemplateTest, NestedTemplatesWithOverrides) {
  // Serves as the inner template. Its reference "Bar" is relative to its own top object, whatever
  // name or place the outer template gives that object.
  files.Write("Obstacle/3.json", R"({
    "name": "Barrier", "position": [0, 0, 0],
    "components": [ { "type": "Linker", "Target": { "ref": "Bar" } } ],
    "children": [ { "name": "Bar", "components": [ { "type": "Mover", "label": "bar" } ] } ]
  })");
  // Includes the same template twice. The members beside "template" replace those of the included
  // top object, so "Barrier" becomes "First" and "Second", each with its own position.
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
  // The override reaches the active flag too, and the references of this inactive copy are still
  // resolved, as checked below.
  EXPECT_FALSE(second->activeSelf());
  // Each copy's own reference points inside that copy; the outer one crosses into the second.
  EXPECT_EQ(first->GetComponent<Linker>()->target.Get(), first->Find("Bar"));
  EXPECT_EQ(second->GetComponent<Linker>()->target.Get(), second->Find("Bar"));
  // "Second/Bar" can be resolved only once the nested template has been expanded and renamed, so
  // the outer references have to wait for the inner objects.
  EXPECT_EQ(chunk->GetComponent<Linker>()->target.Get(), second->Find("Bar"));
}

TEST_F(TemplateTest, SelfIncludingTemplateStops) {
  files.Write("Loop.json", R"({ "name": "Loop", "children": [ { "template": "Loop" } ] })");
  LogCapture log;
  GameObject* o = GameObject::Instantiate("Loop");
  ASSERT_NE(o, nullptr);
  // The outer object is kept and just the child that would include it again is left out, so a
  // cycle costs one branch and not the whole build.
  EXPECT_TRUE(o->children().empty());
  EXPECT_TRUE(log.Contains("includes itself"));
}

TEST_F(TemplateTest, MissingAndMalformedTemplatesGiveNothing) {
  // Cut off after the comma, so it cannot be parsed.
  files.Write("Bad.json", "{ \"name\": \"Bad\", ");
  LogCapture log;
  EXPECT_EQ(GameObject::Instantiate("Absent"), nullptr);
  EXPECT_EQ(GameObject::Instantiate("Bad"), nullptr);
  EXPECT_TRUE(log.Contains("Malformed JSON in resource 'Bad'"));
  // A failed load leaves no half-built object behind in the world.
  EXPECT_TRUE(world->roots().empty());
}

struct Stateful : Component {
  int hits = 0;
  // Copies the state by hand, because this type is never registered and has no Read that could
  // restore it. A field added here must be copied here as well.
  std::unique_ptr<Component> Clone() const override {
    auto c = std::make_unique<Stateful>();
    c->hits = hits;
    return c;
  }
};
// Neither registered nor given a Clone, so a copy has no way to recreate it.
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
  // Tells the two ways of copying apart: the copy is expected to have 3, read from the template,
  // and not 99.
  original->GetComponent<Mover>()->speed = 99;  // runtime change: not a template field
  original->AddComponent<Stateful>()->hits = 5;
  original->AddComponent<Plain>();
  GameObject* parent = GameObject::Create("Parent");

  // Created after the original is built, so that the line count at the end covers just the
  // copying.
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
  // The reference is resolved anew within the copy; carrying the pointer over would leave it aimed
  // at the original's Part.
  EXPECT_EQ(copy->GetComponent<Linker>()->target.Get(), copy->Find("Part"));
  EXPECT_EQ(copy->GetComponent<Stateful>()->hits, 5);
  EXPECT_EQ(copy->GetComponent<Plain>(), nullptr);
  EXPECT_EQ(log.lines().size(), 1u);  // the unregistered, unclonable one
}

TEST_F(TemplateTest, CopyUnderTheOriginalItself) {
  GameObject* o = GameObject::Create("Self");
  GameObject::Create("Kid", o);
  // The copy becomes a child of the object being copied, so it must not be picked up as one of the
  // children to copy. The original ends with Kid and the copy, which is 2; the copy has Kid alone,
  // which is 1.
  GameObject* copy = GameObject::Instantiate(*o, o);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(o->children().size(), 2u);
  EXPECT_EQ(copy->children().size(), 1u);
}

TEST_F(TemplateTest, ResourcesByPath) {
  files.Write("Text/hello.txt", "hi there");
  // A list at the top level is enough here, because LoadText returns the file's text as written
  // and does not parse it.
  files.Write("GameConfig/LevelConfig.json", R"([1, 2])");
  files.Write("Sound/eat.wav", "RIFF");
  files.Write("ItemIcon/7.png", "PNG");
  Resources& r = world->resources();
  // Callers leave the extension out, and the lookup finds the .txt or .json file that fits.
  EXPECT_EQ(r.LoadText("Text/hello"), "hi there");
  EXPECT_EQ(r.LoadText("GameConfig/LevelConfig"), "[1, 2]");
  EXPECT_TRUE(r.Exists("Sound/eat"));
  EXPECT_EQ(r.AudioClipPath("Sound/eat"), files.root() / "Sound/eat.wav");
  EXPECT_EQ(r.PicturePath("ItemIcon/7"), files.root() / "ItemIcon/7.png");
  EXPECT_EQ(r.LoadBytes("ItemIcon/7"), "PNG");
  EXPECT_FALSE(r.Exists("Sound/none"));
  EXPECT_EQ(r.LoadText("Text/none"), std::nullopt);
  // The file exists but is a sound: each kind of lookup accepts just its own extensions.
  EXPECT_EQ(r.PicturePath("Sound/eat"), std::nullopt);

  // Paths climbing out of the root are refused even when the file exists.
  TempResources outside;
  outside.Write("secret.txt", "no");
  // The extension is left off as in a normal lookup, so a refusal cannot be put down to a wrong
  // name. This is the relative way out; the last check tries the absolute path.
  auto rel = std::filesystem::relative(outside.root() / "secret", files.root()).string();
  EXPECT_EQ(r.LoadText(rel), std::nullopt);
  EXPECT_EQ(r.LoadText((outside.root() / "secret").string()), std::nullopt);
}

TEST_F(TemplateTest, TemplatesAreCachedUntilCleared) {
  files.Write("C.json", R"({ "name": "One" })");
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "One");
  files.Write("C.json", R"({ "name": "Two" })");
  // The rewritten file is not noticed, because the parsed template from the first load is used
  // again.
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "One");
  world->resources().ClearCache();
  EXPECT_EQ(GameObject::Instantiate("C")->name(), "Two");
}

TEST_F(TemplateTest, SceneReferencesReachSiblingRoots) {
  // Camera comes before the Runner it points to, so scene references are resolved after all the
  // listed objects exist. "../" from a top-level object leads to the other top-level objects.
  files.Write("Scenes/S.json", R"({ "objects": [
    { "name": "Camera", "components": [ { "type": "Linker", "Target": { "ref": "../Runner" } } ] },
    { "name": "Runner" } ] })");
  // Scenes are named relative to the Scenes folder, so "S" loads Scenes/S.json.
  ASSERT_TRUE(world->LoadScene("S"));
  Step();
  GameObject* cam = world->FindObject("Camera");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->GetComponent<Linker>()->target.Get(), world->FindObject("Runner"));
}

// Counts the objects of a hierarchy and its depth.
size_t CountObjects(const GameObject* o) {
  // Starts at 1 for the object itself, so a childless object counts as 1.
  size_t n = 1;
  for (const GameObject* c : o->children()) n += CountObjects(c);
  return n;
}
// A childless object has depth 1, and a parent with one child has 2. It recurses once per level,
// which the 64-level limit on builds keeps small.
size_t Depth(const GameObject* o) {
  size_t d = 0;
  for (const GameObject* c : o->children()) d = std::max(d, Depth(c));
  return d + 1;
}

TEST_F(TemplateTest, EverySpellingOfASelfIncludeIsTheSameCycle) {
  // Raw strings compared, each spelling would open a new level: 10^16 objects.
  std::string children;
  // Ten spellings that all come down to "Loop" once "." parts and doubled slashes are removed.
  for (const char* spelling : {"Loop", "./Loop", "././Loop", "Loop/.", ".//Loop", "Loop//",
                               "./././Loop", "././/./Loop", "Loop/./", "./Loop/."}) {
    if (!children.empty()) children += ", ";
    children += std::string(R"({ "template": ")") + spelling + R"(" })";
  }
  files.Write("Loop.json", R"({ "name": "Loop", "children": [ )" + children + " ] }");
  LogCapture log;
  // The build itself also starts from a different spelling, so the outermost name must be
  // normalized before it is compared.
  GameObject* o = GameObject::Instantiate("./Loop");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->children().empty());
  size_t cycles = 0;
  for (const auto& line : log.lines())
    cycles += line.text.find("includes itself") != std::string::npos;
  // One line per child: each is stopped at the first level, and none of them opens another.
  EXPECT_EQ(cycles, 10u);
  // Both spellings give the same pointer, so they share one cache entry and the file is not held
  // twice.
  EXPECT_EQ(world->resources().LoadTemplate("./Loop"), world->resources().LoadTemplate("Loop"));
}

TEST_F(TemplateTest, DeepOrHugeBuildsAreCutOffWithALogLine) {
  // 15,000 levels of children in one file: one stack frame per level would overflow.
  std::string deep;
  // Each round opens one object and one list, and the second loop closes them in pairs. With
  // "Bottom" that makes 15,001 levels.
  for (int i = 0; i < 15000; ++i) deep += R"({ "name": "L", "children": [ )";
  deep += R"({ "name": "Bottom" })";
  for (int i = 0; i < 15000; ++i) deep += " ] }";
  files.Write("Deep.json", deep);
  {
    // Lives in its own block so that its capture ends before the one for the second half begins.
    LogCapture log;
    GameObject* o = GameObject::Instantiate("Deep");
    ASSERT_NE(o, nullptr);
    // The root counts as a level. The top 64 are kept and the rest is dropped, with a single log
    // line for the whole cut.
    EXPECT_EQ(Depth(o), 64u);
    EXPECT_TRUE(log.Contains("deeper than 64 levels"));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // Ten copies of the next template at each of eight levels: 10^8 objects if nothing stops it.
  for (int level = 0; level < 8; ++level) {
    std::string kids;
    // The level check leaves the list of Fan7 empty, which ends the chain; without it Fan7 would
    // ask for a Fan8 that is never written.
    for (int i = 0; level < 7 && i < 10; ++i)
      kids += std::string(i ? ", " : "") + R"({ "template": "Fan)" + std::to_string(level + 1) +
              R"(" })";
    files.Write("Fan" + std::to_string(level) + ".json",
                R"({ "name": "F", "children": [ )" + kids + " ] }");
  }
  LogCapture log;
  GameObject* fan = GameObject::Instantiate("Fan0");
  ASSERT_NE(fan, nullptr);
  // The total includes the root, and what was built before the limit is kept. The tree is just
  // eight levels deep, so the depth limit plays no part here.
  EXPECT_EQ(CountObjects(fan), 50000u);
  EXPECT_TRUE(log.Contains("more than 50000 objects"));
}

// A member present but unreadable is logged with the template, the object path, the component
// type and the member; the field keeps its value.
struct BadMember {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* component;  // the members of a Mover on Root/Price
  const char* object;     // members of Root/Price itself
  // The complete line, compared for equality and not searched for.
  const char* logged;
};

// Takes the parameter from WithParamInterface, because TestWithParam would bring in a second Test
// base beside the one from WorldTest.
class UnreadableMemberTest : public TemplateTest,
                             public ::testing::WithParamInterface<BadMember> {};

TEST_P(UnreadableMemberTest, IsLoggedWithItsPath) {
  // Splices the row's text into the JSON, so non-empty text must end in a comma. The first row
  // gives { "type": "Mover", "speed": "fast", "label": "kept" }.
  files.Write("Shop.json", std::string(R"({ "name": "Root", "children": [ { "name": "Price", )") +
                               GetParam().object + R"("components": [ { "type": "Mover", )" +
                               GetParam().component + R"( "label": "kept" } ] } ] })");
  LogCapture log;
  GameObject* o = GameObject::Instantiate("Shop");
  ASSERT_NE(o, nullptr);
  auto* m = o->Find("Price")->GetComponent<Mover>();
  ASSERT_NE(m, nullptr);
  // The label comes after the bad member, so this shows that reading went on past it.
  EXPECT_EQ(m->label, "kept");
  EXPECT_EQ(m->lane, -1);
  EXPECT_EQ(m->speed, 0);
  ASSERT_EQ(log.lines().size(), 1u) << log.Text();
  // The text matters for the two oversized lanes: cut to 32 bits, 4294967295 and
  // 18446744073709551615 would both give -1, which is also the default lane.
  EXPECT_EQ(log.lines()[0].text, GetParam().logged);
}

// Rows with component text expect the type "Mover" in the message, and rows with object text
// expect the object path alone. The numbers sit just outside what the field can hold: 1e300 and
// 1e39 exceed the float maximum of about 3.4e38, and 4294967295 exceeds 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Members, UnreadableMemberTest,
    ::testing::Values(
        BadMember{"WrongKind", R"("speed": "fast",)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'speed' is not a number within "
                  "float range and was ignored"},
        BadMember{"UnsignedBeyondInt64", R"("lane": 18446744073709551615,)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'lane' is not a whole number "
                  "within 32 bits and was ignored"},
        BadMember{"BeyondInt32", R"("lane": 4294967295,)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'lane' is not a whole number "
                  "within 32 bits and was ignored"},
        BadMember{"BeyondFloat", R"("speed": 1e300,)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'speed' is not a number within "
                  "float range and was ignored"},
        BadMember{"ListEntry", R"("lanes": [1, "two"],)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'lanes' is not a list of a whole "
                  "number within 32 bits and was ignored"},
        BadMember{"VectorEntryBeyondFloat", R"("center": [0, 1e39, 0],)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'center' is not [x, y, z] and "
                  "was ignored"},
        BadMember{"Enabled", R"("enabled": "no",)", "",
                  "Template 'Shop': 'Root/Price' Mover: member 'enabled' is not true or false "
                  "and was ignored"},
        BadMember{"ObjectMember", "", R"("position": "here", )",
                  "Template 'Shop': 'Root/Price': member 'position' is not [x, y, z] and was "
                  "ignored"},
        BadMember{"ChildrenNotAList", "", R"("children": { "name": "X" }, )",
                  "Template 'Shop': 'Root/Price': member 'children' is not a list and was "
                  "ignored"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemplateTest, AReferenceOfTheWrongKindIsLogged) {
  // The target is a plain string where an object with a "ref" member is expected, so no lookup of
  // "Runner" takes place.
  files.Write("Cam.json",
              R"({ "name": "Cam", "components": [ { "type": "Linker", "Target": "Runner" } ] })");
  LogCapture log;
  GameObject* o = GameObject::Instantiate("Cam");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(log.Contains("Template 'Cam': 'Cam' Linker: member 'Target' is not a reference"));
  EXPECT_FALSE(o->GetComponent<Linker>()->target);
}

TEST_F(TemplateTest, LinksLeadingOutOfTheFolderAreRefused) {
  TempResources outside;
  outside.Write("secret.json", R"({ "name": "Secret" })");
  outside.Write("Dir/inner.txt", "private");
  files.Write("Real.json", R"({ "name": "Real" })");
  std::filesystem::create_symlink(outside.root() / "secret.json", files.root() / "Leak.json");
  // Here the link is a folder in the middle of the path and the file behind it is an ordinary one,
  // so checking the last part alone would miss it.
  std::filesystem::create_directory_symlink(outside.root() / "Dir", files.root() / "Dir");
  std::filesystem::create_symlink(files.root() / "Real.json", files.root() / "Alias.json");
  Resources& r = world->resources();
  LogCapture log;
  EXPECT_EQ(r.LoadTemplate("Leak"), nullptr);
  EXPECT_EQ(r.LoadText("Dir/inner"), std::nullopt);
  // Giving the extension does not get round the check, and neither does asking for raw bytes.
  EXPECT_EQ(r.LoadBytes("Leak.json"), std::nullopt);
  EXPECT_TRUE(log.Contains("Resource 'Leak' leads outside the resources folder"));
  EXPECT_TRUE(log.Contains("Resource 'Dir/inner' leads outside the resources folder"));
  ASSERT_NE(r.LoadTemplate("Alias"), nullptr);  // a link that stays inside is fine
  EXPECT_EQ((*r.LoadTemplate("Alias"))["name"], "Real");
}

TEST(FieldReaderTest, NumbersOutsideTheirRangeAreRefused) {
  auto fields = nlohmann::ordered_json::parse(
      R"({ "u": 18446744073709551615, "big": 9223372036854775807, "f": 3.5e38, "d": 1e308 })");
  FieldReader f(fields);
  LogCapture log;
  int64_t i64 = 7;
  // This is 2^64 - 1, beyond the signed range; a plain cast would turn it into -1.
  EXPECT_FALSE(f.Get("u", i64));
  EXPECT_EQ(i64, 7);
  // The largest int64_t itself is accepted, so the limit is inclusive.
  EXPECT_TRUE(f.Get("big", i64));
  EXPECT_EQ(i64, INT64_MAX);
  float fl = 7;
  // 3.5e38 is just above the float maximum of about 3.4028e38, while 1e308 below still fits a
  // double.
  EXPECT_FALSE(f.Get("f", fl));
  EXPECT_EQ(fl, 7);
  double d = 0;
  EXPECT_TRUE(f.Get("d", d));
  EXPECT_EQ(d, 1e308);
  // One line for each of the two refusals; the accepted values log nothing.
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
