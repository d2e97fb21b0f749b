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

}  // namespace
}  // namespace engine
