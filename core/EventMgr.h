#pragma once
// The process-wide event bus, keyed by the values of an enumeration. Each enumeration has its own
// subscribers and its own id counter. Subscribers take one untyped argument (std::any; empty when
// the event carries none) and are called in the order they were added.
//
//   int id = EventMgr<GameEvent>::Add(GameEvent::GameUpGuide,
//   engine::Delegate<void(std::any)>(this, &Hud::OnUpGuide));
//   EventMgr<GameEvent>::Dispatch(GameEvent::GamingInputMove, engine::Vec3{dx, dy, 0});
//   EventMgr<GameEvent>::Remove(GameEvent::GameUpGuide, engine::Delegate<void(std::any)>(this,
//   &Hud::OnUpGuide));
//
// Subscriptions outlive scenes: a subscriber removes its callbacks when it is destroyed.
// Main thread only.
#include <any>
#include <cstddef>  // engine/Delegate.h uses std::max_align_t
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Delegate.h"

template <class T>
class EventMgr {
  static_assert(std::is_enum_v<T>, "不能使用枚举以外的类型初始化GameEvent");

 public:
  using Action = engine::Delegate<void(std::any)>;

  struct Event {
    int32_t id = 0;
    Action action;
  };

  EventMgr() = delete;

  // Appends a subscription for `t`; ids start at 1 and are never reused.
  static int32_t Add(T t, Action action) {
    int32_t id = ++_counter;
    _dic[t].push_back(Event{id, std::move(action)});
    return id;
  }

  // Removes the subscription with this id; an unknown id changes nothing.
  static void Remove(int32_t id) {
    for (auto& [key, list] : _dic) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
          list.erase(it);
          return;
        }
      }
    }
  }

  // Removes the first subscription of `t` whose callback equals `action`, and only that one.
  static void Remove(T t, const Action& action) {
    auto found = _dic.find(t);
    if (found == _dic.end()) return;
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->action == action) {
        list.erase(it);
        return;
      }
    }
  }

  static void Dispatch(T t) { Call(t, std::any()); }

  // Value arguments (a vector, say) travel boxed in the std::any.
  template <class P>
  static void Dispatch(T t, P p) {
    Call(t, std::any(std::move(p)));
  }

 private:
  // The length is read again before every call, so a subscriber added during the dispatch is
  // called in it and a removal shifts the later ones down. A subscriber that throws ends the
  // dispatch there.
  static void Call(T t, const std::any& arg) {
    auto found = _dic.find(t);
    if (found == _dic.end()) return;
    const auto& list = found->second;  // map nodes stay put while other keys are added
    for (size_t i = 0; i < list.size(); ++i) {
      // A copy: the subscriber may remove itself (destroying the stored callback) while it runs.
      Action action = list[i].action;
      // An empty callback has nothing to run; calling it would throw out of the frame.
      if (action) action(arg);
    }
  }

  static inline int32_t _counter = 0;
  static inline std::map<T, std::vector<Event>> _dic;
};

// The in-game events of the run.
enum class GameEvent : int32_t {
  None = 0,
  GamingInputDown = 100,
  GamingInputUp = 101,
  GamingInputMove = 102,    // argument: engine::Vec3, pointer movement in pixels (z = 0)
  GameReady = 1001,         // argument: the game world
  GameStart = 1002,         // argument: the game world
  GameFailed = 1003,        // argument: the game world
  GameRewardScore = 10001,  // argument: the collected reward object
  GameUpGuide = 10002,
  GameDownGuide = 10003,
};
