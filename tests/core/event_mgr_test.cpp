/*
 * Checks the static event bus EventMgr: how ids are given out, the order of calls, removal, and
 * what happens when subscribers change the list during a dispatch or throw. The bus's state
 * belongs to the enumeration type and lasts as long as the process, so each test uses an
 * enumeration, or at least values, of its own. Many callbacks capture test locals by reference and
 * stay subscribed when the test ends, so a key must not be dispatched from a second test.
 */
#include "core/EventMgr.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace {

// Each test keys its own enumeration, so every bus starts fresh (ids from 1).
// A subscriber that does nothing (a captureless lambda needs the explicit form).
template <class Bus>
typename Bus::Action Noop() {
  return typename Bus::Action([](std::any) {});
}

enum class CountA { X };
enum class CountB { X };

TEST(EventMgr, IdsCountFromOnePerEnumeration) {
  using A = EventMgr<CountA>;
  EXPECT_EQ(A::Add(CountA::X, Noop<A>()), 1);
  EXPECT_EQ(A::Add(CountA::X, Noop<A>()), 2);
  EXPECT_EQ(A::Add(CountA::X, Noop<A>()), 3);
  EXPECT_EQ(EventMgr<CountB>::Add(CountB::X, Noop<EventMgr<CountB>>()), 1);
  // Removed ids are not handed out again.
  A::Remove(3);
  // Id 3 was the highest in use before its removal, so getting 4 shows a running counter rather
  // than the highest remaining id plus one.
  EXPECT_EQ(A::Add(CountA::X, Noop<A>()), 4);
}

enum class Order { Move, Other };

TEST(EventMgr, SubscribersRunInOrderWithTheArgument) {
  using Bus = EventMgr<Order>;
  std::vector<std::string> calls;
  // The cast throws unless the argument holds exactly a Vec3, so sender and subscribers of a key
  // must agree on the type.
  Bus::Add(Order::Move, [&](std::any a) {
    calls.push_back("runner " + std::to_string(std::any_cast<engine::Vec3>(a).x));
  });
  Bus::Add(Order::Move, [&](std::any a) {
    calls.push_back("hud " + std::to_string(std::any_cast<engine::Vec3>(a).y));
  });
  Bus::Add(Order::Other, [&](std::any a) { calls.push_back(a.has_value() ? "arg" : "none"); });

  Bus::Dispatch(Order::Move, engine::Vec3{3, 4, 0});
  // Without an argument the subscriber receives an empty std::any, which it can test with
  // has_value().
  Bus::Dispatch(Order::Other);
  EXPECT_EQ(calls, (std::vector<std::string>{"runner 3.000000", "hud 4.000000", "none"}));
}

enum class Nobody { Ever, Listened };

TEST(EventMgr, DispatchWithoutSubscribersDoesNothing) {
  int called = 0;
  // Subscribes to the other key, so the bus itself is not empty and only the dispatched key lacks
  // subscribers.
  EventMgr<Nobody>::Add(Nobody::Listened, [&](std::any) { ++called; });
  EventMgr<Nobody>::Dispatch(Nobody::Ever);
  EventMgr<Nobody>::Dispatch(Nobody::Ever, 5);
  EXPECT_EQ(called, 0);
}

enum class Empty { Hit };

TEST(EventMgr, EmptySubscriptionIsPassedOver) {
  using Bus = EventMgr<Empty>;
  std::vector<int> calls;
  Bus::Add(Empty::Hit, [&](std::any) { calls.push_back(1); });
  int empty = Bus::Add(Empty::Hit, nullptr);
  Bus::Add(Empty::Hit, [&](std::any) { calls.push_back(3); });
  EXPECT_NO_THROW(Bus::Dispatch(Empty::Hit));
  EXPECT_NO_THROW(Bus::Dispatch(Empty::Hit, 7));
  // Two dispatches, each recording 1 and 3: the null callback between them neither throws nor ends
  // the walk.
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 3}));
  EXPECT_EQ(empty, 2);  // it still holds its place and its id
}

enum class Mutate { AddIn, RemoveIn, OtherKey };

TEST(EventMgr, SubscriberAddedDuringDispatchIsCalledInIt) {
  using Bus = EventMgr<Mutate>;
  std::vector<int> calls;
  Bus::Add(Mutate::AddIn, [&](std::any) {
    calls.push_back(1);
    // True only in the first call, so the subscriber is added once. It lands at the end of the
    // list being walked and is reached in the same dispatch, giving 1, 2.
    if (calls.size() == 1) {
      Bus::Add(Mutate::AddIn, [&](std::any) { calls.push_back(2); });
      // A new key while the list is walked must not disturb it.
      Bus::Add(Mutate::OtherKey, Noop<Bus>());
    }
  });
  Bus::Dispatch(Mutate::AddIn);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(EventMgr, RemovalDuringDispatchShiftsTheLaterOnes) {
  using Bus = EventMgr<Mutate>;
  std::vector<char> calls;
  // Declared before Add() so that the callback can capture it by reference; it receives the id
  // once Add() returns, well before the dispatch.
  int first = 0;
  first = Bus::Add(Mutate::RemoveIn, [&](std::any) {
    calls.push_back('a');
    Bus::Remove(first);  // 'b' moves to the position just called and is passed over
  });
  Bus::Add(Mutate::RemoveIn, [&](std::any) { calls.push_back('b'); });
  Bus::Add(Mutate::RemoveIn, [&](std::any) { calls.push_back('c'); });

  // The list starts as a, b, c at positions 0, 1, 2. Removing a moves b to 0 and c to 1, and the
  // walk goes on at 1, so c is called next. The second dispatch starts at 0 again and reaches
  // both.
  Bus::Dispatch(Mutate::RemoveIn);
  EXPECT_EQ(calls, (std::vector<char>{'a', 'c'}));
  calls.clear();
  Bus::Dispatch(Mutate::RemoveIn);
  EXPECT_EQ(calls, (std::vector<char>{'b', 'c'}));
}

enum class Subscribe { Hit };

// Two Actions built separately from the same object and member function compare equal, which lets
// Remove() find a subscription without its id.
struct Listener {
  int hits = 0;
  void OnHit(std::any) { ++hits; }
};

TEST(EventMgr, RemoveByCallbackTakesOnlyTheFirstEqualOne) {
  using Bus = EventMgr<Subscribe>;
  using Action = Bus::Action;
  Listener l, other;
  // Subscribed first with the same member function but another object, to show that the object
  // counts in the comparison too.
  Bus::Add(Subscribe::Hit, Action(&other, &Listener::OnHit));
  Bus::Add(Subscribe::Hit, Action(&l, &Listener::OnHit));
  Bus::Add(Subscribe::Hit, Action(&l, &Listener::OnHit));

  Bus::Remove(Subscribe::Hit, Action(&l, &Listener::OnHit));
  Bus::Dispatch(Subscribe::Hit);
  EXPECT_EQ(l.hits, 1);  // the second identical subscription stays
  EXPECT_EQ(other.hits, 1);

  // A lambda never equals a stored callback; an unknown id changes nothing.
  Bus::Remove(Subscribe::Hit, Noop<Bus>());
  Bus::Remove(999);
  Bus::Dispatch(Subscribe::Hit);
  EXPECT_EQ(l.hits, 2);
  EXPECT_EQ(other.hits, 2);
}

enum class Throwing { Go };

TEST(EventMgr, ThrowingSubscriberEndsTheDispatch) {
  using Bus = EventMgr<Throwing>;
  int later = 0;
  Bus::Add(Throwing::Go, Bus::Action([](std::any) { throw std::runtime_error("boom"); }));
  Bus::Add(Throwing::Go, [&](std::any) { ++later; });
  // The exception passes through Dispatch() to the caller with its type intact, and subscribers
  // further down the list are not called.
  EXPECT_THROW(Bus::Dispatch(Throwing::Go), std::runtime_error);
  EXPECT_EQ(later, 0);
}

}  // namespace
