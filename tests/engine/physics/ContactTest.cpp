#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/physics/Physics.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Writes "Receiver<-Other" for every contact it is told about.
class Recorder : public Component {
 public:
  explicit Recorder(Log* log) : log_(log) {}
  void OnTriggerEnter(Collider& other) override {
    log_->push_back(gameObject().name() + "<-" + other.gameObject().name());
  }

 private:
  Log* log_;
};

class ContactTest : public ::testing::Test {
 protected:
  ContactTest() { world.SetFixedStep(1.f / 60); }

  BoxCollider* Trigger(const char* name, Vec3 center, Vec3 size, GameObject* parent = nullptr) {
    GameObject* o = GameObject::Create(name, parent);
    if (parent)
      o->SetLocalPosition(center);
    else
      o->SetPosition(center);
    auto* b = o->AddComponent<BoxCollider>();
    b->size = size;
    b->isTrigger = true;
    o->AddComponent<Recorder>(&log);
    return b;
  }
  CharacterMover* Runner(Vec3 at = {}) {
    GameObject* o = GameObject::Create("Runner");
    o->SetPosition(at);
    auto* m = o->AddComponent<CharacterMover>();
    m->height = 20;
    m->radius = 3;
    m->center = {0, 10, 0};
    o->AddComponent<Recorder>(&log);
    return m;
  }
  // The log lines added since the last call.
  Log Fresh() {
    Log out(log.begin() + static_cast<long>(seen), log.end());
    seen = log.size();
    return out;
  }

  World world;
  Log log;
  size_t seen = 0;
};

TEST_F(ContactTest, OneContactPerOverlapToBothObjects) {
  CharacterMover* m = Runner();
  Trigger("Gate", {0, 5, 20}, {10, 10, 4});  // z 18..22
  world.Step(0);
  ASSERT_EQ(Fresh(), Log{});

  m->Move({0, 0, 16});
  EXPECT_EQ(Fresh(), Log{}) << "delivered in the contacts phase, not inside Move";
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Gate", "Gate<-Runner"}));

  // Still inside: nothing more, however many moves and frames.
  m->Move({0, 0, 2});
  world.Step(0);
  m->Move({0, 0, 0.5f});
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});

  // Out, then back in: a new contact.
  m->Move({0, 0, 20});
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});
  m->Move({0, 0, -20});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Gate", "Gate<-Runner"}));
}

// A collider as long as a float allows (a hostile template) still works: it is kept with the
// long ones, and its cell numbers do not overflow (the sanitizer build catches the overflow).
TEST_F(ContactTest, ColliderOfTheLargestFloatSizeStillMeetsTheRunner) {
  CharacterMover* m = Runner();
  Trigger("Endless", {0, 5, 20}, {10, 10, 2.2e38f});
  world.Step(0);
  m->Move({0, 0, 16});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Endless", "Endless<-Runner"}));
}

TEST_F(ContactTest, FastMovesThroughThinTriggersAreCaught) {
  // Each trigger is 1 unit thick across the path, and each move ends well past it.
  struct Case {
    const char* name;
    Vec3 center, size, move;
  };
  const Case cases[] = {
      {"forward", {0, 10, 6}, {10, 30, 1}, {0, 0, 12}},
      {"sideways", {6, 10, 0}, {1, 30, 10}, {12, 0, 0}},
      {"up", {0, 30, 0}, {10, 1, 10}, {0, 40, 0}},
      {"down", {0, -10, 0}, {10, 1, 10}, {0, -40, 0}},
      {"600 units/s forward", {0, 10, 5}, {10, 30, 1}, {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World local;
    local.SetFixedStep(1.f / 60);
    log.clear();
    seen = 0;
    CharacterMover* m = Runner();
    BoxCollider* thin = Trigger("Thin", c.center, c.size);
    local.Step(0);
    m->Move(c.move);
    ASSERT_FALSE(m->bounds().Intersects(thin->bounds())) << "the move must end past it";
    local.Step(0);
    EXPECT_EQ(Fresh(), (Log{"Runner<-Thin", "Thin<-Runner"}));
    // Passing back through it is a new contact.
    m->Move(-c.move);
    local.Step(0);
    EXPECT_EQ(Fresh(), (Log{"Runner<-Thin", "Thin<-Runner"}));
  }
}

TEST_F(ContactTest, ChildTriggerReportsToTheMoversObject) {
  CharacterMover* m = Runner();
  // A large attraction volume under the runner, around its body.
  Trigger("Helmet", {0, 10, 0}, {30, 30, 30}, &m->gameObject());  // z -15..15
  Trigger("Coin", {0, 5, 30}, {2, 2, 2});                         // z 29..31
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{}) << "a mover's own colliders never touch each other";

  m->Move({0, 0, 15});  // the volume reaches the coin, the body (front at 18) does not
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Helmet<-Coin", "Runner<-Coin", "Coin<-Helmet"}));

  m->Move({0, 0, 12});  // the body touches it too (front at 30)
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Coin", "Coin<-Runner"}));
}

TEST_F(ContactTest, PickupPulledInUnderTheMoverMeetsItsBody) {
  CharacterMover* m = Runner();
  Trigger("Helmet", {0, 10, 0}, {30, 30, 30}, &m->gameObject());
  BoxCollider* coin = Trigger("Coin", {0, 5, 12}, {2, 2, 2});  // inside the volume only
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Helmet<-Coin", "Runner<-Coin", "Coin<-Helmet"}));

  // The attraction: the coin goes under the runner and flies at it while the runner runs.
  GameObject& c = coin->gameObject();
  c.SetParent(&m->gameObject(), true);
  for (float local : {9.f, 6.f, 3.f}) {
    c.SetLocalPosition({0, 5, local});
    m->Move({0, 0, 4});
    world.Step(0);
  }
  // Body front at 3 relative to the runner; the coin's back reaches it at local z 3 + 1.
  EXPECT_EQ(Fresh(), (Log{"Runner<-Coin", "Coin<-Runner"}));
}

TEST_F(ContactTest, DeliveryFollowsCreationOrderNotPosition) {
  CharacterMover* m = Runner();
  Trigger("Far", {0, 10, 14}, {10, 30, 1});
  Trigger("Near", {0, 10, 6}, {10, 30, 1});
  world.Step(0);
  m->Move({0, 0, 20});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Far", "Far<-Runner", "Runner<-Near", "Near<-Runner"}));

  // Two triggers meeting without any mover: the older one hears first.
  BoxCollider* a = Trigger("A", {100, 0, 0}, {2, 2, 2});
  Trigger("B", {110, 0, 0}, {2, 2, 2});
  world.Step(0);
  a->gameObject().SetPosition({109, 0, 0});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"A<-B", "B<-A"}));
}

TEST_F(ContactTest, DisabledAndDestroyedCollidersDropOut) {
  CharacterMover* m = Runner();
  BoxCollider* off = Trigger("Off", {0, 10, 10}, {10, 30, 2});
  off->SetEnabled(false);
  world.Step(0);
  m->Move({0, 0, 10});  // inside Off, which is disabled
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});

  // Enabled while overlapping: that begins an overlap.
  off->SetEnabled(true);
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Off", "Off<-Runner"}));

  // Entered, then disabled or destroyed before the contacts phase: nothing is delivered.
  BoxCollider* late = Trigger("Late", {0, 10, 40}, {10, 30, 2});
  BoxCollider* gone = Trigger("Gone", {0, 10, 60}, {10, 30, 2});
  world.Step(0);
  m->Move({0, 0, 30});
  late->SetEnabled(false);
  world.Step(0);
  m->Move({0, 0, 20});
  GameObject::DestroyImmediate(&gone->gameObject());
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});

  // A disabled receiver is skipped; the other side still hears.
  BoxCollider* deaf = Trigger("Deaf", {0, 10, 80}, {10, 30, 2});
  deaf->gameObject().GetComponent<Recorder>()->SetEnabled(false);
  world.Step(0);
  m->Move({0, 0, 20});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Deaf"}));
}

TEST_F(ContactTest, TransformChangesBeginContactsButSolidPairsNever) {
  Runner({0, 0, 0});
  BoxCollider* drop = Trigger("Drop", {0, 10, 50}, {4, 4, 4});
  GameObject* wall = GameObject::Create("Wall");
  wall->SetPosition({0, 10, 80});
  wall->AddComponent<BoxCollider>()->size = {4, 4, 4};
  wall->AddComponent<Recorder>(&log);
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});

  // A trigger put onto the runner: reported in that frame.
  drop->gameObject().SetPosition({0, 10, 0});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Drop", "Drop<-Runner"}));

  // A solid box put onto the (solid) runner: no contact.
  wall->SetPosition({0, 10, 1});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Drop<-Wall", "Wall<-Drop"})) << "the trigger still meets the wall";
}

// Moves the runner forward in the per-frame pass and notes, in the after-update pass, what the
// contacts phase of the same frame delivered.
class Driver : public Component {
 public:
  Driver(CharacterMover* m, Log* log) : mover_(m), log_(log) {}
  void Update() override { mover_->Move({0, 0, 4}); }
  void LateUpdate() override { seenInLate.push_back(log_->size()); }
  std::vector<size_t> seenInLate;

 private:
  CharacterMover* mover_;
  Log* log_;
};

TEST_F(ContactTest, MovesInTheFrameAreDeliveredBeforeItsLateUpdate) {
  CharacterMover* m = Runner();
  Trigger("Gate", {0, 10, 12}, {10, 30, 1});  // reached in the third frame (front at 15)
  auto* d = m->gameObject().AddComponent<Driver>(m, &log);
  for (int i = 0; i < 4; ++i) world.Step(0);
  EXPECT_EQ(d->seenInLate, (std::vector<size_t>{0, 0, 2, 2}));
  EXPECT_EQ(log, (Log{"Runner<-Gate", "Gate<-Runner"}));
}

// Shapes are cached and only colliders at or below a moved object are looked at again: a moved
// ancestor must still reach them.
class ChangeTest : public ContactTest {};

TEST_F(ChangeTest, CollidersFollowAMovedAncestor) {
  CharacterMover* m = Runner();
  GameObject* chunk = GameObject::Create("Chunk");
  chunk->SetPosition({0, 0, 100});
  GameObject* row = GameObject::Create("Row", chunk);  // no collider of its own
  Trigger("Coin", {0, 5, 0}, {2, 2, 2}, row);
  world.Step(0);
  ASSERT_EQ(Fresh(), Log{});

  // The chunk brought onto the standing runner: found in the contacts phase.
  chunk->SetPosition({0, 0, 0});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Coin", "Coin<-Runner"}));

  // The chunk moved ahead and the runner run through it in the same frame: the move sweeps
  // the coin where it is now (seen where it was, it would still overlap the runner's start).
  chunk->SetPosition({0, 0, 30});
  m->Move({0, 0, 60});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Coin", "Coin<-Runner"}));
}

TEST_F(ChangeTest, ReparentedCollidersFollowTheirNewParent) {
  Runner();
  GameObject* a = GameObject::Create("A");
  a->SetPosition({0, 0, 100});
  GameObject* b = GameObject::Create("B");
  b->SetPosition({0, 0, 200});
  BoxCollider* coin = Trigger("Coin", {0, 5, 0}, {2, 2, 2}, a);
  world.Step(0);
  coin->gameObject().SetParent(b, false);  // now at z 200
  world.Step(0);
  a->SetPosition({0, 0, 0});
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{}) << "the old parent no longer carries it";
  b->SetPosition({0, 0, 0});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Runner<-Coin", "Coin<-Runner"}));
}

TEST_F(ChangeTest, FieldEditsAreSeenByTheNextMove) {
  // Each collider starts off the runner's path (the body spans x -3..3, y 0..20) and the edit
  // puts it across the path at z 10; the move ends past it, so only a sweep that sees the edit
  // reports the contact.
  struct Case {
    const char* name;
    void (*edit)(GameObject& gate);
  };
  const Case cases[] = {
      {"SetCenter",
       [](GameObject& g) {
         g.GetComponent<BoxCollider>()->SetCenter({0, -40, 0});
       }},
      {"SetSize",
       [](GameObject& g) {
         g.GetComponent<BoxCollider>()->SetSize({10, 100, 1});
       }},
      {"assigned, then FieldsChanged",
       [](GameObject& g) {
         auto* b = g.GetComponent<BoxCollider>();
         b->center = {0, -40, 0};
         b->FieldsChanged();
       }},
      {"SetTrigger on a solid box in the way",
       [](GameObject& g) {
         g.SetPosition({0, 10, 10});
         g.GetComponent<BoxCollider>()->isTrigger = false;
         g.GetComponent<BoxCollider>()->FieldsChanged();
         g.world().Step(0);  // solid and settled: it would block
         g.GetComponent<BoxCollider>()->SetTrigger(true);
       }},
      {"CapsuleCollider SetRadius",
       [](GameObject& g) {
         GameObject::DestroyImmediate(g.GetComponent<BoxCollider>());
         g.SetPosition({20, 10, 10});
         auto* c = g.AddComponent<CapsuleCollider>();
         c->isTrigger = true;
         g.world().Step(0);
         c->SetRadius(18);
       }},
      {"CapsuleCollider SetHeight",
       [](GameObject& g) {
         GameObject::DestroyImmediate(g.GetComponent<BoxCollider>());
         g.SetPosition({0, 60, 10});
         auto* c = g.AddComponent<CapsuleCollider>();
         c->isTrigger = true;
         g.world().Step(0);
         c->SetHeight(110);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World local;
    local.SetFixedStep(1.f / 60);
    log.clear();
    seen = 0;
    CharacterMover* m = Runner();
    BoxCollider* gate = Trigger("Gate", {0, 50, 10}, {10, 2, 1});  // above the runner
    local.Step(0);
    c.edit(gate->gameObject());
    ASSERT_EQ(Fresh(), Log{});
    m->Move({0, 0, 20});
    EXPECT_NEAR(m->gameObject().position().z, 20, 1e-3);
    local.Step(0);
    EXPECT_EQ(Fresh(), (Log{"Runner<-Gate", "Gate<-Runner"}));
  }
}

TEST_F(ChangeTest, FieldsOfTheMoversOwnCollidersAreReadAtItsMove) {
  CharacterMover* m = Runner();
  BoxCollider* helmet = Trigger("Helmet", {0, 10, 0}, {2, 2, 2}, &m->gameObject());
  Trigger("Coin", {12, 5, 10}, {2, 2, 2});  // beside the body's path
  world.Step(0);
  helmet->size = {30, 30, 30};  // assigned directly, as a power-up would
  m->Move({0, 0, 40});
  world.Step(0);
  EXPECT_EQ(Fresh(), (Log{"Helmet<-Coin", "Runner<-Coin", "Coin<-Helmet"}));
}

TEST_F(ChangeTest, AStandingMoversShrunkCapsuleIsSeenWhenAnotherMoves) {
  CharacterMover* m = Runner();
  CharacterMover* other = Runner({100, 0, 0});
  BoxCollider* bar = Trigger("Bar", {0, 16, 200}, {10, 2, 10});
  world.Step(0);
  m->height = 8;  // sliding: the body now ends at y 8
  m->center = {0, 4, 0};
  bar->gameObject().SetPosition({0, 16, 0});  // where the head was
  other->Move({0, 0, 1});
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});
}

TEST_F(ChangeTest, DirectEditsOfOtherCollidersAreSeenWithinAFewFrames) {
  Runner();
  for (int i = 0; i < 100; ++i) Trigger("Far", {0, 5, 1000.f + 10 * i}, {2, 2, 2});
  BoxCollider* coin = Trigger("Coin", {0, 5, 30}, {2, 2, 2});
  world.Step(0);
  ASSERT_EQ(Fresh(), Log{});
  coin->size = {2, 2, 60};  // reaches the standing runner; nothing told
  // 102 colliders, 32 compared per contacts phase.
  int frames = 0;
  Log got;
  while (got.empty() && frames < 5) {
    world.Step(0);
    ++frames;
    got = Fresh();
  }
  EXPECT_EQ(got, (Log{"Runner<-Coin", "Coin<-Runner"}));
  EXPECT_LE(frames, 4);
  for (int i = 0; i < 8; ++i) world.Step(0);
  EXPECT_EQ(Fresh(), Log{}) << "found once";
}

TEST_F(ChangeTest, ObjectMovedThenDestroyedBeforeTheSync) {
  CharacterMover* m = Runner();
  GameObject* chunk = GameObject::Create("Chunk");
  Trigger("Coin", {0, 5, 100}, {2, 2, 2}, chunk);
  world.Step(0);
  chunk->SetPosition({0, 0, -100});  // coin onto the runner, then gone before any sync
  GameObject::DestroyImmediate(chunk);
  m->Move({0, 0, 1});
  world.Step(0);
  EXPECT_EQ(Fresh(), Log{});
}

}  // namespace
}  // namespace engine
