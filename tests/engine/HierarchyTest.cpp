// Hierarchy, transforms, lookups and weak handles.
#include <cmath>

#include "Fixture.h"
#include "engine/Log.h"

using namespace engine;
using enginetest::WorldTest;

namespace {

class HierarchyTest : public WorldTest {};

// Rotations go through float trigonometry, so results are compared within 1e-4 instead of exactly.
void ExpectNear(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

std::vector<std::string> Names(const std::vector<GameObject*>& list) {
  std::vector<std::string> out;
  for (auto* o : list) out.push_back(o->name());
  return out;
}

TEST_F(HierarchyTest, WorldPositionGoesThroughParents) {
  GameObject* parent = GameObject::Create("P");
  parent->SetLocalPosition({10, 0, 0});
  parent->SetLocalEulerAngles({0, 90, 0});  // yaw: local +z turns to world +x
  parent->SetLocalScale({2, 2, 2});
  GameObject* child = GameObject::Create("C", parent);
  child->SetLocalPosition({0, 1, 1});
  // Scale, then rotation, then translation: (0,1,1) doubles to (0,2,2), the yaw turns it to
  // (2,2,0), and adding (10,0,0) gives (12,2,0).
  ExpectNear(child->position(), {12, 2, 0});
  ExpectNear(parent->TransformPoint({0, 0, 1}), {12, 0, 0});
  ExpectNear(child->lossyScale(), {2, 2, 2});

  // Round trips through an arbitrary frame.
  GameObject* grand = GameObject::Create("G", child);
  // Three angles and an uneven scale under a rotated, scaled parent: the inverse must undo every
  // step in reverse order to get p back.
  grand->SetLocalEulerAngles({30, -45, 10});
  grand->SetLocalScale({1, 3, 0.5f});
  Vec3 p{1.5f, -2, 4};
  ExpectNear(grand->InverseTransformPoint(grand->TransformPoint(p)), p);
  ExpectNear(grand->TransformPoint({}), grand->position());

  // SetPosition takes world coordinates, so the local position has to be worked out through both
  // ancestors.
  grand->SetPosition({5, 5, 5});
  ExpectNear(grand->position(), {5, 5, 5});
}

TEST_F(HierarchyTest, SetParentKeepsWorldPositionOrLocalLayout) {
  GameObject* a = GameObject::Create("A");
  a->SetLocalPosition({100, 0, 0});
  GameObject* kept = GameObject::Create("Kept");
  kept->SetLocalPosition({1, 2, 3});
  GameObject* local = GameObject::Create("Local");
  local->SetLocalPosition({1, 2, 3});

  // By default the world position stays and the local one is recomputed: 1 - 100 = -99. With false
  // the local one stays and the world position moves: 100 + 1 = 101.
  kept->SetParent(a);
  local->SetParent(a, /*keepWorldPosition=*/false);
  ExpectNear(kept->position(), {1, 2, 3});
  ExpectNear(kept->localPosition(), {-99, 2, 3});
  ExpectNear(local->position(), {101, 2, 3});
  EXPECT_EQ(a->children(), (std::vector<GameObject*>{kept, local}));
  EXPECT_EQ(Names(world->roots()), (std::vector<std::string>{"A"}));

  // A null parent makes the object a root again, added after the existing roots.
  kept->SetParent(nullptr);
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(Names(world->roots()), (std::vector<std::string>{"A", "Kept"}));
}

TEST_F(HierarchyTest, SetParentRefusesCycles) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B", a);
  // Captures the log so that the refusals can be counted: one line for parenting A under its own
  // child, one for parenting it to itself.
  LogCapture log;
  a->SetParent(b);
  a->SetParent(a);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->parent(), a);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(HierarchyTest, SiblingIndexReorders) {
  GameObject* p = GameObject::Create("P");
  GameObject* a = GameObject::Create("a", p);
  GameObject* b = GameObject::Create("b", p);
  GameObject* c = GameObject::Create("c", p);
  EXPECT_EQ(c->SiblingIndex(), 2);
  c->SetSiblingIndex(0);
  EXPECT_EQ(p->children(), (std::vector<GameObject*>{c, a, b}));
  a->SetSiblingIndex(99);  // clamped to the end
  EXPECT_EQ(p->children(), (std::vector<GameObject*>{c, b, a}));
}

TEST_F(HierarchyTest, TransformVersionChangesWithAncestors) {
  GameObject* p = GameObject::Create("P");
  GameObject* c = GameObject::Create("C", p);
  // The version is read on the child while the parent moves, so a change in an ancestor has to
  // show in its descendants. Only growth is checked, not the size of the step.
  uint64_t v0 = c->transformVersion();
  p->SetLocalPosition({1, 0, 0});
  uint64_t v1 = c->transformVersion();
  EXPECT_GT(v1, v0);
  EXPECT_EQ(c->transformVersion(), v1);  // stable without changes
  c->SetLocalScale({2, 2, 2});
  EXPECT_GT(c->transformVersion(), v1);
}

TEST_F(HierarchyTest, FindByNameAndPath) {
  GameObject* canvas = GameObject::Create("Canvas");
  GameObject* shop = GameObject::Create("Shop", canvas);
  GameObject* btn = GameObject::Create("BuyBtn", shop);
  GameObject* price = GameObject::Create("PriceText", btn);
  struct Case {
    const GameObject* from;
    const char* path;
    GameObject* expected;
  };
  // Each path segment names a direct child of the one before, starting below the object itself.
  // PriceText is a grandchild of Shop, so its bare name finds nothing there.
  const Case cases[] = {
      {shop, "BuyBtn", btn},        {shop, "BuyBtn/PriceText", price},
      {shop, "PriceText", nullptr}, {shop, "BuyBtn/Nope", nullptr},
      {canvas, "Shop/BuyBtn", btn},
  };
  for (const auto& c : cases) EXPECT_EQ(c.from->Find(c.path), c.expected) << c.path;
  EXPECT_EQ(world->FindObject("Canvas"), canvas);
  EXPECT_EQ(world->FindObject("Canvas/Shop/BuyBtn/PriceText"), price);
  EXPECT_EQ(world->FindObject("Shop"), nullptr);  // not a root
  EXPECT_EQ(price->root(), canvas);
}

struct Marker : Component {
  int id = 0;
};
// Lookups for Marker must also return this derived type.
struct Special : Marker {};

TEST_F(HierarchyTest, ComponentLookupsFollowHierarchyOrder) {
  GameObject* root = GameObject::Create("R");
  GameObject* a = GameObject::Create("A", root);
  GameObject* a1 = GameObject::Create("A1", a);
  GameObject* b = GameObject::Create("B", root);
  // Components are added from the last object back to the first, so the expected 0, 10, 1, 2, 3
  // can only come from a depth-first walk of the hierarchy, not from the order of creation.
  b->AddComponent<Marker>()->id = 3;
  a1->AddComponent<Special>()->id = 2;
  a->AddComponent<Marker>()->id = 1;
  root->AddComponent<Marker>()->id = 0;
  root->AddComponent<Marker>()->id = 10;

  auto ids = [](const auto& list) {
    std::vector<int> out;
    for (auto* m : list) out.push_back(m->id);
    return out;
  };
  EXPECT_EQ(ids(root->GetComponents<Marker>()), (std::vector<int>{0, 10}));
  EXPECT_EQ(ids(root->GetComponentsInChildren<Marker>()), (std::vector<int>{0, 10, 1, 2, 3}));
  EXPECT_EQ(root->GetComponentInChildren<Special>()->id, 2);
  EXPECT_EQ(a1->GetComponentInParent<Marker>()->id, 2);  // self first
  EXPECT_EQ(a1->GetComponent<Special>()->GetComponent<Marker>()->id, 2);

  // Switching A off also hides A1 below it, so ids 1 and 2 drop out unless the lookup is told to
  // include inactive objects.
  a->SetActive(false);
  EXPECT_EQ(ids(root->GetComponentsInChildren<Marker>()), (std::vector<int>{0, 10, 3}));
  EXPECT_EQ(ids(root->GetComponentsInChildren<Marker>(true)), (std::vector<int>{0, 10, 1, 2, 3}));
  EXPECT_EQ(root->GetComponentInChildren<Special>(), nullptr);
  EXPECT_EQ(a1->GetComponentInParent<Marker>()->id, 0);  // skips the inactive ones
  EXPECT_EQ(a1->GetComponentInParent<Marker>(true)->id, 2);

  GameObject::Create("Other")->AddComponent<Special>()->id = 7;
  // The Special with id 2 sits under the inactive A, so only 7 is found by default; with true both
  // appear, in the order of the roots.
  EXPECT_EQ(ids(world->FindObjectsOfType<Special>()), (std::vector<int>{7}));
  EXPECT_EQ(ids(world->FindObjectsOfType<Special>(true)), (std::vector<int>{2, 7}));
  EXPECT_EQ(world->FindObjectOfType<Marker>()->id, 0);
}

TEST_F(HierarchyTest, WeakHandlesReadEmptyAfterDestruction) {
  GameObject* o = GameObject::Create("O");
  GameObject* child = GameObject::Create("Child", o);
  auto* m = child->AddComponent<Marker>();
  // The handles are taken while everything is alive. Destroying O must empty the handles to its
  // child and to the child's component as well, including the one converted to the base type.
  Ref<GameObject> ro = o->ref(), rc = child->ref();
  Ref<Marker> rm = m->ref<Marker>();
  Ref<Component> base = rm;  // converts to the base type
  EXPECT_TRUE(base == rm);
  EXPECT_EQ(rm->id, 0);

  GameObject::DestroyImmediate(o);
  EXPECT_FALSE(ro);
  EXPECT_FALSE(rc);
  EXPECT_FALSE(rm);
  EXPECT_FALSE(base);
  EXPECT_TRUE(rm == nullptr);
  EXPECT_TRUE(world->roots().empty());
}

}  // namespace
