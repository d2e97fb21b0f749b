// The world's list of transform changes under watched objects (what the physics syncs from).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixture.h"

namespace {

using engine::GameObject;
using engine::Vec3;

class TransformChangeTest : public enginetest::WorldTest {
 protected:
  // The names of the listed objects, sorted.
  std::vector<std::string> Take() {
    std::vector<GameObject*> list;
    world->TakeTransformChanges(list);
    std::vector<std::string> names;
    for (GameObject* g : list) names.push_back(g->name());
    std::sort(names.begin(), names.end());
    return names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(TransformChangeTest, ListsChangesAtAndAboveWatchedObjects) {
  // Chunk > Row > Coin (watched) > Spark; Chunk > Lamp; Sign alone.
  GameObject* chunk = GameObject::Create("Chunk");
  GameObject* row = GameObject::Create("Row", chunk);
  GameObject* coin = GameObject::Create("Coin", row);
  GameObject* spark = GameObject::Create("Spark", coin);
  GameObject* lamp = GameObject::Create("Lamp", chunk);
  GameObject* sign = GameObject::Create("Sign");
  coin->WatchTransform();
  EXPECT_TRUE(coin->transformWatched());
  EXPECT_FALSE(row->transformWatched());
  EXPECT_TRUE(chunk->watchedInSubtree());
  EXPECT_FALSE(lamp->watchedInSubtree());
  EXPECT_EQ(Take(), Names{});

  struct Case {
    const char* what;
    void (*change)(GameObject*);
  };
  const Case changes[] = {
      {"position",
       [](GameObject* g) {
         g->SetLocalPosition({1, 2, 3});
       }},
      {"world position",
       [](GameObject* g) {
         g->SetPosition({4, 5, 6});
       }},
      {"scale",
       [](GameObject* g) {
         g->SetLocalScale({2, 2, 2});
       }},
      {"rotation",
       [](GameObject* g) {
         g->SetLocalEulerAngles({0, 90, 0});
       }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.what);
    for (GameObject* g : {chunk, row, coin, spark, lamp, sign}) c.change(g);
    // Spark is below the watched coin: the coin's shape does not depend on it.
    EXPECT_EQ(Take(), (Names{"Chunk", "Coin", "Row"}));
    EXPECT_EQ(Take(), Names{}) << "taking empties the list";
  }

  // Several changes of one object list it once.
  coin->SetLocalPosition({0, 0, 1});
  coin->SetLocalPosition({0, 0, 2});
  chunk->SetLocalPosition({0, 0, 3});
  EXPECT_EQ(Take(), (Names{"Chunk", "Coin"}));

  // Watches nest; with the last one undone nothing is listed.
  coin->WatchTransform();
  coin->UnwatchTransform();
  chunk->SetLocalPosition({0, 0, 4});
  EXPECT_EQ(Take(), Names{"Chunk"});
  coin->UnwatchTransform();
  coin->UnwatchTransform();  // one too many changes nothing
  EXPECT_FALSE(chunk->watchedInSubtree());
  chunk->SetLocalPosition({0, 0, 5});
  coin->SetLocalPosition({0, 0, 5});
  EXPECT_EQ(Take(), Names{});
}

TEST_F(TransformChangeTest, ReparentingCarriesTheWatchToTheNewAncestors) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  GameObject* holder = GameObject::Create("Holder", a);
  GameObject* coin = GameObject::Create("Coin", holder);
  coin->WatchTransform();
  coin->WatchTransform();  // two colliders on it, say

  holder->SetParent(b);
  EXPECT_FALSE(a->watchedInSubtree());
  EXPECT_TRUE(b->watchedInSubtree());
  EXPECT_EQ(Take(), Names{"Holder"}) << "the re-parented object itself changed";

  a->SetLocalPosition({1, 0, 0});
  EXPECT_EQ(Take(), Names{});
  b->SetLocalPosition({1, 0, 0});
  EXPECT_EQ(Take(), Names{"B"});

  // Back to the root level: neither old ancestor keeps a count.
  holder->SetParent(nullptr);
  coin->UnwatchTransform();
  EXPECT_FALSE(b->watchedInSubtree());
  EXPECT_TRUE(holder->watchedInSubtree());
  coin->UnwatchTransform();
  EXPECT_FALSE(holder->watchedInSubtree());
}

TEST_F(TransformChangeTest, DestroyedObjectsLeaveTheList) {
  GameObject* chunk = GameObject::Create("Chunk");
  GameObject* coin = GameObject::Create("Coin", chunk);
  GameObject* other = GameObject::Create("Other");
  coin->WatchTransform();
  other->WatchTransform();
  coin->SetLocalPosition({0, 0, 1});
  chunk->SetLocalPosition({0, 0, 1});
  other->SetLocalPosition({0, 0, 1});
  GameObject::DestroyImmediate(chunk);  // takes the coin with it
  EXPECT_EQ(Take(), Names{"Other"});

  // Destroyed at the end of the frame.
  other->SetLocalPosition({0, 0, 2});
  GameObject::Destroy(other);
  Step();
  EXPECT_EQ(Take(), Names{});
}

}  // namespace
