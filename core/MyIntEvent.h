#pragma once
// A serialisable one-integer event: listeners are called in the order they were added.
#include <cstdint>
#include <functional>
#include <vector>

class MyIntEvent {
 public:
  void AddListener(std::function<void(int32_t)> listener) {
    _listeners.push_back(std::move(listener));
  }
  void RemoveAllListeners() { _listeners.clear(); }
  void Invoke(int32_t value) const {
    // Copied so a listener may add or clear listeners while the event runs.
    auto listeners = _listeners;
    for (auto& listener : listeners)
      if (listener) listener(value);
  }

 private:
  std::vector<std::function<void(int32_t)>> _listeners;
};
