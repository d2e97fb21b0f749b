// Lifecycle hooks, the order of one frame, deferred destruction and scene loads.
#include <algorithm>
#include <functional>
#include <memory>

#include "Fixture.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Template.h"

using namespace engine;
using enginetest::Journal;
using enginetest::Recorder;
using enginetest::WorldTest;
using Lines = std::vector<std::string>;

namespace {

// Records every hook and also what happens in the routines phase.
class FrameProbe : public Recorder {
 public:
  using Recorder::Recorder;
  // Loop suspends at its first NextFrame before reaching Log, so starting the routine writes no
  // line by itself. Each "Routine" line comes from a later resumption.
  void Start() override {
    Recorder::Start();
    StartRoutine(Loop());
  }
  // The loop has no exit, so this routine goes on until its component or world ends it.
  Routine Loop() {
    for (;;) {
      co_await NextFrame{};
      Log("Routine");
    }
  }
};

class LifecycleTest : public WorldTest {};

// The first Step gets the start-up hooks out of the way. The second is the one compared line by
// line, with a destruction, a scene load and a newly added component all falling into the same
// frame.
TEST_F(LifecycleTest, OneFrameRunsThePhasesInOrder) {
  services.input = std::make_unique<ScriptedInput>();
  // services keeps ownership of the input. The raw pointer is there because Press() and
  // pointerDown() are called through the scripted type.
  auto* input = static_cast<ScriptedInput*>(services.input.get());
  bool sawPress = false;
  world->AddPhaseHandler(World::Phase::Input, [&] {
    sawPress = input->pointerDown();  // NewFrame() already ran
    journal.Add("Input");
  });
  world->AddPhaseHandler(World::Phase::Contacts, [&] { journal.Add("Contacts"); });
  world->AddPhaseHandler(World::Phase::Render, [&] { journal.Add("Render"); });
  // The file has to exist before LoadScene is called, because the call itself reports whether the
  // scene can be loaded.
  files.Write("Scenes/Next.json", R"({ "objects": [ { "name": "Fresh" } ] })");

  GameObject* doomed = GameObject::Create("Doomed");
  doomed->AddComponent<Recorder>(&journal, "D");
  GameObject* probe = GameObject::Create("Probe");
  probe->AddComponent<FrameProbe>(&journal, "P");
  // Without this mark the probe would go with the old scene at the end of the second frame, and
  // P.OnDisable and P.OnDestroy would join the expected lines.
  GameObject::DontDestroyOnLoad(probe);
  world->OnSceneLoaded([&](const std::string& name) { journal.Add("Loaded:" + name); });
  Step();  // Start of both, routine started
  // Added between frames: its Start comes in the next frame, after input and before any Update.
  GameObject::Create("Newcomer")->AddComponent<Recorder>(&journal, "N");
  // N.Awake and N.OnEnable were recorded as soon as the component was added, so clearing here
  // leaves N.Start as the first line from N.
  journal.Clear();

  input->Press({10, 10});
  // The request is deferred: D still gets its Update and LateUpdate in this frame, and its ending
  // hooks follow Render.
  GameObject::Destroy(doomed);
  // The load is deferred too, and comes after the requested destructions. D therefore ends first,
  // then N goes with the old scene, and the loaded callback is last.
  ASSERT_TRUE(world->LoadScene("Next"));
  Step();
  EXPECT_TRUE(sawPress);
  EXPECT_EQ(journal.lines,
            (Lines{"Input", "N.Start", "D.Update", "P.Update", "N.Update", "Contacts", "P.Routine",
                   "D.LateUpdate", "P.LateUpdate", "N.LateUpdate", "Render", "D.OnDisable",
                   "D.OnDestroy", "N.OnDisable", "N.OnDestroy", "Loaded:Next"}));
  EXPECT_NE(world->FindObject("Fresh"), nullptr);
  EXPECT_EQ(world->FindObject("Newcomer"), nullptr);  // not marked to survive the load
  EXPECT_NE(world->FindObject("Probe"), nullptr);
}

TEST_F(LifecycleTest, HooksOfAComponentAddedToAnActiveObject) {
  GameObject* o = GameObject::Create("A");
  auto* r = o->AddComponent<Recorder>(&journal, "A");
  EXPECT_EQ(journal.lines, (Lines{"A.Awake", "A.OnEnable"}));  // at once
  // Two frames give one Start but two pairs of Update and LateUpdate.
  Step(2);
  EXPECT_EQ(journal.lines, (Lines{"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate",
                                  "A.Update", "A.LateUpdate"}));
  journal.Clear();
  // The frame spent disabled adds nothing after OnDisable. Enabling again brings OnEnable and the
  // updates, but neither a second Awake nor a second Start.
  r->SetEnabled(false);
  Step();
  r->SetEnabled(true);
  Step();
  EXPECT_EQ(journal.lines, (Lines{"A.OnDisable", "A.OnEnable", "A.Update", "A.LateUpdate"}));
  journal.Clear();
  // The ending hooks run inside this call, OnDisable before OnDestroy, with no Step needed.
  GameObject::DestroyImmediate(o);
  EXPECT_EQ(journal.lines, (Lines{"A.OnDisable", "A.OnDestroy"}));
}

TEST_F(LifecycleTest, InactiveAtCreationWakesAtFirstActivation) {
  GameObject* parent = GameObject::Create("Parent");
  parent->SetActive(false);
  // The child's own flag stays true. It is inactive through its parent alone, and that is enough
  // to hold back Awake, OnEnable and the frame hooks.
  GameObject* child = GameObject::Create("Child", parent);
  child->AddComponent<Recorder>(&journal, "C");
  Step(2);
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());

  parent->SetActive(true);
  // Awake and OnEnable run inside SetActive. Start waits for the next frame, as it does for a
  // component added to an active object.
  EXPECT_EQ(journal.lines, (Lines{"C.Awake", "C.OnEnable"}));
  Step();
  EXPECT_EQ(journal.Only("C.Start").size(), 1u);
  // The journal has not been cleared, so the counts cover the whole test: OnEnable once from the
  // first activation and once from this toggle, Awake from the first alone.
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(journal.Only("Awake").size(), 1u);  // once only
  EXPECT_EQ(journal.Only("OnEnable").size(), 2u);
}

TEST_F(LifecycleTest, AncestorDeactivationDisablesTheSubtree) {
  GameObject* root = GameObject::Create("Root");
  GameObject* mid = GameObject::Create("Mid", root);
  GameObject* leaf = GameObject::Create("Leaf", mid);
  mid->AddComponent<Recorder>(&journal, "M");
  leaf->AddComponent<Recorder>(&journal, "L");
  Step();
  journal.Clear();

  root->SetActive(false);
  // One call reaches both levels at once, the parent's component before the child's.
  EXPECT_EQ(journal.lines, (Lines{"M.OnDisable", "L.OnDisable"}));
  Step();
  // Only() matches part of a line, so "Update" covers the LateUpdate lines as well.
  EXPECT_TRUE(journal.Only("Update").empty());
  journal.Clear();

  // Re-parenting under an active object brings the subtree back.
  GameObject* other = GameObject::Create("Other");
  // The move runs OnEnable at once, again from the top down. Both components have already been
  // awake, so no Awake line appears.
  mid->SetParent(other);
  EXPECT_EQ(journal.lines, (Lines{"M.OnEnable", "L.OnEnable"}));
  EXPECT_TRUE(leaf->activeInHierarchy());
}

TEST_F(LifecycleTest, DestroyNeverAwokenSkipsOnDestroy) {
  GameObject* o = GameObject::Create("Sleeper");
  // Deactivating before the component is added means its Awake never runs. Without an Awake
  // neither ending hook is called, so OnDisable is missing as well as OnDestroy.
  o->SetActive(false);
  o->AddComponent<Recorder>(&journal, "S");
  GameObject::DestroyImmediate(o);
  EXPECT_TRUE(journal.lines.empty());
}

// A component that adds another one during its Update, and one that destroys a neighbour.
class Spawner : public Recorder {
 public:
  using Recorder::Recorder;
  // Limits the spawning to one component. Without it every Update would add another and the counts
  // for "New" would grow.
  bool spawned = false;
  void Update() override {
    Recorder::Update();
    if (!spawned) {
      spawned = true;
      // Adding to the component's own object while the Update pass is running must not disturb
      // that pass.
      gameObject().AddComponent<Recorder>(journal, "New");
    }
  }
};
class Killer : public Recorder {
 public:
  using Recorder::Recorder;
  GameObject* victim = nullptr;
  void Update() override {
    Recorder::Update();
    // The pointer is cleared before the call, so later updates find null and do not touch an
    // object that is gone.
    if (victim) GameObject::DestroyImmediate(std::exchange(victim, nullptr));
  }
};

TEST_F(LifecycleTest, ComponentsAddedOrDestroyedDuringAPass) {
  GameObject* a = GameObject::Create("A");
  // Creation order sets the order of the pass: Spawner, then K, then V. V has to come after K for
  // the kill to hit a component the pass has not reached yet.
  a->AddComponent<Spawner>(&journal, "Spawner");
  auto* killer = GameObject::Create("K")->AddComponent<Killer>(&journal, "K");
  GameObject* victim = GameObject::Create("V");
  victim->AddComponent<Recorder>(&journal, "V");
  // "New" gets its Awake during this pass but takes no part in the rest of the frame, not even
  // LateUpdate.
  Step();  // Start everyone; Spawner adds "New" during this Update pass
  EXPECT_TRUE(journal.Only("New.Update").empty());
  EXPECT_TRUE(journal.Only("New.LateUpdate").empty());
  EXPECT_EQ(journal.Only("New.Awake").size(), 1u);
  journal.Clear();

  killer->victim = victim;
  Step();  // K kills V, which comes later in the pass, in the middle of the pass
  // Start was held over from the previous frame, so it comes here, ahead of the first Update.
  EXPECT_EQ(journal.Only("New."), (Lines{"New.Start", "New.Update", "New.LateUpdate"}));
  // V was still ahead in the pass when K destroyed it, so the pass has to step over it.
  EXPECT_TRUE(journal.Only("V.Update").empty());
  EXPECT_EQ(journal.Only("V.OnDestroy").size(), 1u);
  EXPECT_EQ(world->FindObject("V"), nullptr);
}

TEST_F(LifecycleTest, PassesSkipIdleComponentsAcrossCompaction) {
  // Indices follow the tags: r[0] is A and r[5] is F. After the second Step, r[1] and r[4] belong
  // to destroyed components, so the rest of the test leaves them alone.
  std::vector<Recorder*> r;
  for (const char* tag : {"A", "B", "C", "D", "E", "F"})
    r.push_back(GameObject::Create(tag)->AddComponent<Recorder>(&journal, tag));
  Step();
  // Four ways to drop out: C is disabled, D has an inactive object, B goes with its whole object,
  // and E goes as a component while its object stays. That leaves A and F running.
  r[2]->SetEnabled(false);
  r[3]->gameObject().SetActive(false);
  GameObject::Destroy(&r[1]->gameObject());
  GameObject::Destroy(r[4]);
  Step();  // the holes left by B and E close at the end of this frame
  journal.Clear();
  Step();
  // The filter "Update" also takes LateUpdate lines, which shows that one whole pass ends before
  // the other begins.
  EXPECT_EQ(journal.Only("Update"),
            (Lines{"A.Update", "F.Update", "A.LateUpdate", "F.LateUpdate"}));
  journal.Clear();

  // C and D come back between A and F, so closing the holes must keep creation order and must not
  // lose the idle components.
  r[2]->SetEnabled(true);
  r[3]->gameObject().SetActive(true);
  Step();
  // The leading dot keeps LateUpdate lines out.
  EXPECT_EQ(journal.Only(".Update"), (Lines{"A.Update", "C.Update", "D.Update", "F.Update"}));
}

class StartSpawner : public Recorder {
 public:
  using Recorder::Recorder;
  // The new component appears while the engine is still going through the pending starts.
  void Start() override {
    Recorder::Start();
    gameObject().AddComponent<Recorder>(journal, "Late");
  }
};

TEST_F(LifecycleTest, ComponentAddedDuringStartGetsItsStartBeforeAnyUpdate) {
  GameObject::Create("S")->AddComponent<StartSpawner>(&journal, "S");
  // In the first frame Late gets Awake and OnEnable. Start, Update and LateUpdate follow in the
  // second. Had it started in the first frame, two Updates would be listed.
  Step(2);
  EXPECT_EQ(journal.Only("Late."),
            (Lines{"Late.Awake", "Late.OnEnable", "Late.Start", "Late.Update", "Late.LateUpdate"}));
}

TEST_F(LifecycleTest, DeferredDestructionIsFoundUntilTheEndOfTheFrame) {
  GameObject* o = GameObject::Create("Box");
  GameObject* child = GameObject::Create("Lid", o);
  auto* rec = child->AddComponent<Recorder>(&journal, "Lid");
  // A Ref does not keep its target alive. It turns false, and Get() gives null, once the target is
  // destroyed, so it can be tested where the raw pointer can't.
  Ref<GameObject> ref = o->ref();
  Ref<Recorder> compRef = rec->ref<Recorder>();
  Step();

  GameObject::Destroy(o);
  EXPECT_TRUE(o->pendingDestroy());
  EXPECT_EQ(world->FindObject("Box/Lid"), child);  // still there
  EXPECT_TRUE(ref);
  // Render is the last phase seen before deferred destruction, so finding the box there shows it
  // lasted through the frame.
  bool seenInRender = false;
  world->AddPhaseHandler(World::Phase::Render,
                         [&] { seenInRender = world->FindObject("Box") != nullptr; });
  Step();
  EXPECT_TRUE(seenInRender);
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.Get(), nullptr);
  // The recorder sits on the child, so its Ref going false shows that the destruction covers the
  // subtree.
  EXPECT_FALSE(compRef);
  EXPECT_EQ(world->FindObject("Box"), nullptr);
  EXPECT_EQ(journal.Only("OnDestroy").size(), 1u);

  // Destroying a component alone leaves its object.
  GameObject* keep = GameObject::Create("Keep");
  auto* c = keep->AddComponent<Recorder>(&journal, "K");
  GameObject::Destroy(c);
  // The component can be found until the frame ends, just like an object awaiting destruction.
  EXPECT_EQ(keep->GetComponent<Recorder>(), c);
  Step();
  EXPECT_EQ(keep->GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(world->FindObject("Keep"), keep);
}

// OnDestroy that destroys another object, and one that re-enters its own destruction.
class ChainDestroyer : public engine::Component {
 public:
  // Held as a Ref, so a target that has already gone reads as null instead of a stale pointer.
  Ref<GameObject> next;
  void OnDestroy() override {
    // This request arrives while the end-of-frame destructions are being served.
    GameObject::Destroy(next.Get());
    GameObject::DestroyImmediate(&gameObject());  // re-entry: ignored
  }
};

TEST_F(LifecycleTest, DestroyRequestsFromOnDestroyAreServedSafely) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  a->AddComponent<ChainDestroyer>()->next = b->ref();
  Ref<GameObject> rb = b->ref();
  GameObject::Destroy(a);
  // One Step must remove both: A is destroyed at the end of the frame, its OnDestroy asks for B,
  // and B goes in that same frame.
  Step();
  EXPECT_FALSE(rb);
  EXPECT_TRUE(world->roots().empty());
}

// The scene loader builds this by its registered type name and passes no arguments, so the journal
// has to reach it through a static.
class SceneProbe : public Recorder {
 public:
  SceneProbe() : Recorder(nullptr, "S") {}
  // Must be set before a scene with this component is loaded.
  static Journal* sink;
  void Awake() override {
    // The journal is null until now, so it must be set before Recorder::Awake writes its line.
    journal = sink;
    Recorder::Awake();
  }
};
Journal* SceneProbe::sink = nullptr;

TEST_F(LifecycleTest, SceneLoadKeepsSurvivorsAndNotifiesBeforeStart) {
  // The name must match the "type" in the scene text below, and has to be registered before the
  // load.
  Registry::Add<SceneProbe>("SceneProbe");
  SceneProbe::sink = &journal;
  files.Write("Scenes/Run.json",
              R"({ "objects": [ { "name": "World", "components": [ { "type": "SceneProbe" } ] },
                                { "name": "Hud" } ] })");
  GameObject* keeper = GameObject::Create("Keeper");
  GameObject* keeperChild = GameObject::Create("Child", keeper);
  GameObject::DontDestroyOnLoad(keeperChild);  // marks its root
  GameObject::Create("Old")->AddComponent<Recorder>(&journal, "Old");
  world->OnSceneLoaded([&](const std::string& n) { journal.Add("Loaded:" + n); });

  // A refused load returns false at once and does not stand in the way of the next request.
  EXPECT_FALSE(world->LoadScene("Missing"));
  ASSERT_TRUE(world->LoadScene("Run"));
  EXPECT_NE(world->FindObject("Old"), nullptr);  // the load waits for the end of the frame
  Step();
  EXPECT_EQ(world->sceneName(), "Run");
  EXPECT_EQ(world->FindObject("Old"), nullptr);
  EXPECT_EQ(world->FindObject("Keeper/Child"), keeperChild);
  ASSERT_NE(world->FindObject("World"), nullptr);
  EXPECT_NE(world->FindObject("Hud"), nullptr);
  // The load runs Awake and OnEnable on the new objects before the callback. Start is left to the
  // next frame, so a loaded handler acts before it.
  EXPECT_EQ(journal.Only("S."), (Lines{"S.Awake", "S.OnEnable"}));
  EXPECT_EQ(journal.lines.back(), "Loaded:Run");
  Step();
  EXPECT_EQ(journal.Only("S.Start").size(), 1u);
  // The journal goes with the fixture while the static stays, so the pointer must not be left
  // behind.
  SceneProbe::sink = nullptr;
}

TEST_F(LifecycleTest, MalformedSceneIsRefusedWithALogLine) {
  // The text stops in the middle of an object, so it cannot be parsed.
  files.Write("Scenes/Broken.json", R"({ "objects": [ { "name": )");
  // The capture has to exist before LoadScene, because the refusal is logged during that call and
  // not at the end of a frame.
  LogCapture log;
  EXPECT_FALSE(world->LoadScene("Broken"));
  EXPECT_TRUE(log.Contains("Scenes/Broken"));
}

TEST_F(LifecycleTest, WorldTeardownRunsEndingHooks) {
  GameObject::Create("A")->AddComponent<Recorder>(&journal, "A");
  Step();
  journal.Clear();
  // Destroying the world ends its live objects through the usual hooks, in the same order as
  // DestroyImmediate.
  world.reset();
  EXPECT_EQ(journal.lines, (Lines{"A.OnDisable", "A.OnDestroy"}));
}

struct Counter {
  int value = 0;
};

TEST_F(LifecycleTest, ExtensionsAndHandlersBelongToTheirWorld) {
  // The first use creates the Counter. The second call returns the same object, so the 5 is still
  // there.
  world->Extension<Counter>().value = 5;
  EXPECT_EQ(world->Extension<Counter>().value, 5);
  int calls = 0;
  int id = world->AddPhaseHandler(World::Phase::Contacts, [&] { ++calls; });
  Step();
  // The id belongs to this one handler. The first Step calls it, the second no longer does, so
  // calls stays at 1.
  world->RemovePhaseHandler(id);
  Step();
  EXPECT_EQ(calls, 1);
}

// The passes skip eight idle components at a time: runnable ones on either edge of a block, a
// wholly idle block and a short tail must all still be called, in creation order.
TEST_F(LifecycleTest, PassesCallExactlyTheRunnableOnesAmongManyIdle) {
  constexpr int kCount = 28;  // three full blocks of eight and a tail of four
  std::vector<Recorder*> r;
  for (int i = 0; i < kCount; ++i) {
    std::string tag = "C" + std::to_string(i);
    r.push_back(GameObject::Create(tag)->AddComponent<Recorder>(&journal, tag));
  }
  // Enables the listed components, disables the rest and runs one frame. The indices must be given
  // in ascending order, because the expected lines are built in list order and the passes run in
  // creation order.
  auto updatesOf = [&](std::initializer_list<int> on) {
    for (int i = 0; i < kCount; ++i)
      r[size_t(i)]->SetEnabled(std::find(on.begin(), on.end(), i) != on.end());
    journal.Clear();
    Step();
    Lines want;
    for (int i : on) want.push_back("C" + std::to_string(i) + ".Update");
    EXPECT_EQ(journal.Only(".Update"), want);
    Lines late;
    for (int i : on) late.push_back("C" + std::to_string(i) + ".LateUpdate");
    EXPECT_EQ(journal.Only(".LateUpdate"), late);
  };
  // The blocks are 0-7, 8-15 and 16-23, with the tail 24-27. Here 8 and 15 are the two edges of
  // block 1, and 27 is the very last component.
  updatesOf({3, 8, 15, 27});  // block 2 wholly idle
  updatesOf({12, 20, 26});    // block 0 wholly idle
  // Both edges of blocks 0 and 2 run, block 1 is idle, and 24 opens the tail.
  updatesOf({0, 7, 16, 23, 24});
  // With nothing enabled both passes must finish without a call.
  updatesOf({});
  // The reverse pattern: the edges 0, 7, 8, 15, 16, 23, 24 and 27 are idle and the runnable ones
  // lie inside.
  updatesOf({1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 17, 25, 26});
}

// A parent with two children, each with a recorder; the hooks of the first child's component are
// where the tests below act.
class HookActor : public Recorder {
 public:
  using Recorder::Recorder;
  // An empty function leaves the component behaving as a plain Recorder.
  std::function<void()> onDisable, onDestroy;
  void OnDisable() override {
    // The line is recorded before the action runs, so hooks set off by the action appear after it.
    Recorder::OnDisable();
    if (onDisable) onDisable();
  }
  void OnDestroy() override {
    Recorder::OnDestroy();
    if (onDestroy) onDestroy();
  }
};

// The members are initialised in declaration order: the parent must stay above its children, and
// the objects above their components and refs.
class DestructionTest : public LifecycleTest {
 protected:
  GameObject* parent = GameObject::Create("P");
  GameObject* first = GameObject::Create("A", parent);
  GameObject* second = GameObject::Create("B", parent);
  HookActor* actor = first->AddComponent<HookActor>(&journal, "A");
  Recorder* other = second->AddComponent<Recorder>(&journal, "B");
  Recorder* top = parent->AddComponent<Recorder>(&journal, "P");
  // Index 0 is the parent, 1 the first child, 2 the second. Hooks and checks go through these
  // because the raw pointers outlive their objects.
  Ref<GameObject> refs[3] = {parent->ref(), first->ref(), second->ref()};

  // Counts exactly one of each ending hook per tag, so a hook that is skipped and one that runs
  // twice both fail.
  void ExpectAllGoneWithOneOnDestroyEach() {
    for (auto& ref : refs) EXPECT_FALSE(ref);
    EXPECT_TRUE(world->roots().empty());
    for (const char* tag : {"P", "A", "B"}) {
      EXPECT_EQ(journal.Only(std::string(tag) + ".OnDestroy").size(), 1u) << tag;
      EXPECT_EQ(journal.Only(std::string(tag) + ".OnDisable").size(), 1u) << tag;
    }
  }
};

struct AncestorCase {
  const char* name;
  bool inOnDisable;  // else in OnDestroy
  bool deferred;     // the child is passed to Destroy and the frame ends
};

class HookDestroysAncestorTest : public DestructionTest,
                                 public ::testing::WithParamInterface<AncestorCase> {};

TEST_P(HookDestroysAncestorTest, TheWholeTreeGoesOnce) {
  Step();
  // The parent is looked up when the hook runs. At that point the first child is already being
  // destroyed, and the call starts destroying the tree around it.
  auto killParent = [this] { GameObject::DestroyImmediate(refs[0].Get()); };
  (GetParam().inOnDisable ? actor->onDisable : actor->onDestroy) = killParent;
  journal.Clear();
  if (GetParam().deferred) {
    // Here the hook runs from the destruction at the end of the frame. In the other branch it runs
    // inside DestroyImmediate.
    GameObject::Destroy(first);
    Step();
  } else {
    GameObject::DestroyImmediate(first);
  }
  ExpectAllGoneWithOneOnDestroyEach();
}

INSTANTIATE_TEST_SUITE_P(Hooks, HookDestroysAncestorTest,
                         ::testing::Values(AncestorCase{"OnDisableNow", true, false},
                                           AncestorCase{"OnDestroyNow", false, false},
                                           AncestorCase{"OnDisableDeferred", true, true},
                                           AncestorCase{"OnDestroyDeferred", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestructionTest, AnObjectMovedOutOfADyingTreeGoesWithIt) {
  Step();
  // Makes B a root while its old parent is dying. B was part of the tree when the destruction
  // began, so leaving it now does not save it.
  actor->onDestroy = [this] { refs[2]->SetParent(nullptr); };
  journal.Clear();
  GameObject::DestroyImmediate(parent);
  ExpectAllGoneWithOneOnDestroyEach();
  journal.Clear();
  // One more frame would show an Update from B if it were still in the passes.
  Step();
  EXPECT_TRUE(journal.lines.empty());  // no Update after OnDestroy
}

TEST_F(DestructionTest, ComponentsAndChildrenAddedWhileDyingGetNoHooks) {
  Step();
  // The refs still resolve inside OnDestroy, so the hook can add a component to the dying child
  // and a new object under the dying parent.
  actor->onDestroy = [this] {
    refs[1]->AddComponent<Recorder>(&journal, "Added");
    GameObject::Create("Late", refs[0].Get())->AddComponent<Recorder>(&journal, "Late");
  };
  journal.Clear();
  GameObject::DestroyImmediate(parent);
  ExpectAllGoneWithOneOnDestroyEach();
  // Not even Awake is recorded, although both were added to objects that had been active.
  EXPECT_TRUE(journal.Only("Added.").empty());
  EXPECT_TRUE(journal.Only("Late.").empty());
}

}  // namespace
