#include "core/MonoPool.h"

#include "engine/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Chunk : IMonoPoolObj {
  explicit Chunk(std::string n) : name(std::move(n)) {}
  std::string name;
  int gets = 0, sets = 0;
  void OnGet() override { ++gets; }
  void OnSet() override { ++sets; }
};

auto Named(const std::string& name) {
  return [name](Chunk* c) { return c->name == name; };
}

TEST(MonoPool, ReturnedTwiceIsPooledOnce) {
  MonoPool<Chunk> pool;
  Chunk a("001");
  pool.Set(&a);
  pool.Set(&a);
  EXPECT_EQ(a.sets, 1);
  EXPECT_EQ(pool.Get(Named("001")), &a);
  EXPECT_EQ(pool.Get(Named("001")), nullptr);
}

TEST(MonoPool, GetHandsOutTheOldestMatchFirst) {
  MonoPool<Chunk> pool;
  Chunk other("002"), first("001"), second("001");
  pool.Set(&other);
  pool.Set(&first);
  pool.Set(&second);
  EXPECT_EQ(pool.Get(Named("001")), &first);
  EXPECT_EQ(first.gets, 1);
  EXPECT_EQ(pool.Get(Named("001")), &second);
  EXPECT_EQ(pool.idle(), (std::vector<Chunk*>{&other}));
}

TEST(MonoPool, NoMatchWithoutFactoryLeavesThePoolAlone) {
  MonoPool<Chunk> pool;
  Chunk a("001");
  pool.Set(&a);
  EXPECT_EQ(pool.Get(Named("009")), nullptr);
  EXPECT_EQ(pool.Get(nullptr), nullptr);  // no test at all matches nothing
  EXPECT_EQ(pool.idle(), (std::vector<Chunk*>{&a}));
  EXPECT_EQ(a.gets, 0);
}

TEST(MonoPool, FactoryObjectsAreHandedOutButNotRecorded) {
  MonoPool<Chunk> pool;
  std::vector<std::unique_ptr<Chunk>> made;
  pool.Factory = [&made] {
    made.push_back(std::make_unique<Chunk>("007"));
    return made.back().get();
  };
  Chunk* c = pool.Get(Named("007"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(c, made[0].get());
  EXPECT_EQ(c->gets, 1);
  EXPECT_TRUE(pool.idle().empty());
  // Once returned, it is reused instead of making another.
  pool.Set(c);
  EXPECT_EQ(pool.Get(Named("007")), c);
  EXPECT_EQ(made.size(), 1u);
}

// A pooled component whose object is destroyed by someone else (a scene unload, say) must not be
// handed out again: it would be freed memory.
struct PooledPiece : engine::Component, IMonoPoolObj {
  void OnGet() override { gameObject().SetActive(true); }
  void OnSet() override { gameObject().SetActive(false); }
};

TEST(MonoPool, DestroyedIdleComponentsAreNeverHandedOut) {
  engine::World world;
  MonoPool<PooledPiece> pool;
  auto* keep = engine::GameObject::Create("keep")->AddComponent<PooledPiece>();
  auto* gone = engine::GameObject::Create("gone")->AddComponent<PooledPiece>();
  auto* late = engine::GameObject::Create("late")->AddComponent<PooledPiece>();
  pool.Set(gone);
  pool.Set(keep);
  pool.Set(late);
  engine::GameObject::DestroyImmediate(&gone->gameObject());
  // Deferred: the object lives until the frame ends, but the pool lets it go at once.
  engine::GameObject::Destroy(&late->gameObject());
  EXPECT_EQ(pool.idle().size(), 1u);
  world.Step(1.f / 60);
  ASSERT_EQ(pool.idle().size(), 1u);
  EXPECT_EQ(pool.Get([](PooledPiece*) { return true; }), keep);
  EXPECT_EQ(pool.Get([](PooledPiece*) { return true; }), nullptr);
}

// Destroy() frees at the end of the frame: an object marked this frame, by itself, through a
// component or through an ancestor, would be handed out and then freed under its new user.
TEST(MonoPool, ObjectsMarkedForDestructionThisFrameAreNotHandedOut) {
  engine::World world;
  MonoPool<PooledPiece> pool;
  auto* parent = engine::GameObject::Create("parent");
  auto* keep = engine::GameObject::Create("keep")->AddComponent<PooledPiece>();
  auto* byObject = engine::GameObject::Create("byObject")->AddComponent<PooledPiece>();
  auto* byComponent = engine::GameObject::Create("byComponent")->AddComponent<PooledPiece>();
  auto* byParent = engine::GameObject::Create("byParent", parent)->AddComponent<PooledPiece>();
  for (auto* piece : {byObject, byComponent, byParent, keep}) pool.Set(piece);
  engine::GameObject::Destroy(&byObject->gameObject());
  engine::GameObject::Destroy(byComponent);
  engine::GameObject::Destroy(parent);
  ASSERT_FALSE(byObject->destroyed());  // all still alive: the fault would show
  ASSERT_FALSE(byComponent->destroyed());
  ASSERT_FALSE(byParent->destroyed());
  const auto any = [](PooledPiece*) { return true; };
  EXPECT_EQ(pool.Get(any), keep);
  EXPECT_EQ(pool.Get(any), nullptr);
  // Returned while marked: not taken in either.
  pool.Set(byObject);
  EXPECT_TRUE(pool.idle().empty());
  world.Step(1.f / 60);
  EXPECT_EQ(pool.Get(any), nullptr);
}

}  // namespace
