// Comparable callbacks for the event bus.
#include <gtest/gtest.h>

#include <any>

#include "Fixture.h"
#include "engine/Delegate.h"
#include "engine/Object.h"

using engine::Delegate;
using Listener = Delegate<void(std::any)>;

namespace {

struct Base {
  int got = 0;
  void OnBase(std::any v) { got += std::any_cast<int>(v); }
  virtual void OnVirtual(std::any) { got += 100; }
  virtual ~Base() = default;
};
struct Hud : Base {
  void OnScore(std::any v) { got += std::any_cast<int>(v); }
  void OnOther(std::any) {}
  void OnVirtual(std::any) override { got += 1000; }
  int Peek(std::any) const { return got; }
};

int g_free = 0;
void FreeA(std::any v) {
  g_free += std::any_cast<int>(v);
}
void FreeB(std::any) {}

TEST(DelegateTest, MemberDelegatesCompareByObjectAndMethod) {
  Hud a, b;
  Listener d1(&a, &Hud::OnScore);
  EXPECT_TRUE(d1 == Listener(&a, &Hud::OnScore));
  EXPECT_FALSE(d1 == Listener(&b, &Hud::OnScore));
  EXPECT_FALSE(d1 == Listener(&a, &Hud::OnOther));
  EXPECT_TRUE(Listener(&a, &Base::OnBase) == Listener(&a, &Base::OnBase));
  EXPECT_TRUE(Listener(&a, &Hud::OnVirtual) == Listener(&a, &Hud::OnVirtual));
  Listener copy = d1;
  EXPECT_TRUE(copy == d1);

  d1(std::any(5));
  EXPECT_EQ(a.got, 5);
  Listener(&a, &Base::OnVirtual)(std::any(0));  // virtual dispatch to the override
  EXPECT_EQ(a.got, 1005);
  const Hud& ca = a;
  Delegate<int(std::any)> peek(&ca, &Hud::Peek);
  EXPECT_EQ(peek(std::any()), 1005);
}

TEST(DelegateTest, FreeFunctionsCompareByFunction) {
  Listener f(&FreeA);
  EXPECT_TRUE(f == Listener(&FreeA));
  EXPECT_FALSE(f == Listener(&FreeB));
  f(std::any(3));
  EXPECT_EQ(g_free, 3);
}

TEST(DelegateTest, LambdasNeverCompareEqual) {
  int calls = 0;
  auto fn = [&calls](std::any) { ++calls; };
  Listener l1(fn);
  Listener l2 = l1;
  EXPECT_FALSE(l1 == l2);
  EXPECT_FALSE(l1 == l1);
  Hud a;
  EXPECT_FALSE(l1 == Listener(&a, &Hud::OnScore));
  l2(std::any());
  EXPECT_EQ(calls, 1);

  // A lambda without captures could pass as a function pointer; it still has no identity.
  auto plain = [](std::any) {};
  EXPECT_FALSE(Listener(plain) == Listener(plain));
  EXPECT_TRUE(Listener(FreeA) == Listener(&FreeA));  // a function name is a free function
}

// The event bus takes a Listener by value or by const reference, and subscribers hand it
// lambdas straight away.
int CallWith(Listener l, int v) {
  l(std::any(v));
  return 1;
}
bool Same(const Listener& a, const Listener& b) {
  return a == b;
}

TEST(DelegateTest, LambdasConvertImplicitlyToADelegateParameter) {
  int sum = 0;
  EXPECT_EQ(CallWith([&sum](std::any v) { sum += std::any_cast<int>(v); }, 4), 1);
  EXPECT_EQ(sum, 4);
  static int plainSum = 0;
  CallWith([](std::any v) { plainSum += std::any_cast<int>(v); }, 6);
  EXPECT_EQ(plainSum, 6);
  CallWith([](const std::any&) {}, 0);  // a parameter by reference fits too

  // Converted implicitly, a lambda still equals nothing, not even the same lambda object.
  auto plain = [](std::any) {};
  EXPECT_FALSE(Same(plain, plain));
  EXPECT_FALSE(Same(plain, &FreeB));
  EXPECT_TRUE(Same(&FreeB, FreeB));
  Listener assigned = [](std::any) {};
  EXPECT_TRUE(bool(assigned));
}

TEST(DelegateTest, EmptyDelegates) {
  Listener e1, e2(nullptr);
  EXPECT_FALSE(e1);
  EXPECT_TRUE(e1 == e2);
  EXPECT_TRUE(e1 == nullptr);
  Hud a;
  Listener m(&a, &Hud::OnScore);
  EXPECT_TRUE(bool(m));
  EXPECT_FALSE(m == e1);
}

// A component that always lives in the same memory, as the allocator may hand a freed
// component's block to the next one: a delegate of the first must not reach the second.
class Reused : public engine::Component {
 public:
  int got = 0;
  void On(std::any v) { got += std::any_cast<int>(v); }
  int Count(std::any) const { return got; }
  static void* operator new(size_t size) {
    EXPECT_LE(size, sizeof(block));
    return block;
  }
  static void operator delete(void*) {}
  alignas(std::max_align_t) static inline unsigned char block[512];
};

class DelegateLifeTest : public enginetest::WorldTest {};

TEST_F(DelegateLifeTest, AMemberDelegateDiesWithItsEngineObject) {
  engine::GameObject* holder = engine::GameObject::Create("Holder");
  Reused* first = holder->AddComponent<Reused>();
  Listener stale(first, &Reused::On);
  Delegate<int(std::any)> count(static_cast<const Reused*>(first), &Reused::Count);
  Listener copy = stale;
  stale(std::any(2));
  EXPECT_EQ(first->got, 2);
  EXPECT_EQ(count(std::any()), 2);

  engine::GameObject::DestroyImmediate(first);
  Reused* second = holder->AddComponent<Reused>();
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));  // same address, new life
  Listener fresh(second, &Reused::On);

  EXPECT_FALSE(stale == fresh);
  EXPECT_TRUE(stale == copy);  // still removable by the delegate it was added with
  EXPECT_FALSE(stale);
  EXPECT_TRUE(fresh);
  stale(std::any(5));
  EXPECT_EQ(second->got, 0);
  EXPECT_EQ(count(std::any()), 0);  // the default value, not the new object's count
  fresh(std::any(7));
  EXPECT_EQ(second->got, 7);

  // A scene object's delegate likewise.
  engine::GameObject* obj = engine::GameObject::Create("Obj");
  Delegate<void(std::string)> rename(obj, &engine::GameObject::SetName);
  engine::GameObject::DestroyImmediate(obj);
  EXPECT_FALSE(rename);
  rename("never");  // does nothing, reads no freed memory
}

}  // namespace
