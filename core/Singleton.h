#pragma once
// Plain, engine-free singleton: created on first access with its parameterless constructor.
// Safe to reach from any thread (double-checked locking); later accesses take no lock.
#include <atomic>
#include <mutex>

template <class T>
class Singleton {
 public:
  static T* Instance() {
    T* made = instance.load(std::memory_order_acquire);
    if (made) return made;
    std::lock_guard<std::mutex> guard(lockObj);
    made = instance.load(std::memory_order_relaxed);
    if (!made) {
      made = new T();  // lives until the process ends
      instance.store(made, std::memory_order_release);
    }
    return made;
  }

 protected:
  Singleton() = default;

 private:
  static inline std::mutex lockObj;
  static inline std::atomic<T*> instance{nullptr};
};
