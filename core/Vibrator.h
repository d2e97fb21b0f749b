#pragma once
// Device vibration for haptic feedback. On Android it goes through the system's vibrator
// service (fetched once and kept); on iOS it does nothing; elsewhere it is the engine's standard
// device vibration, which on a desktop only writes a log line.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/MonoSingleton.h"

// Named durations in milliseconds.
enum class Vibration : int64_t { SHORT = 100, MEDIUM = 250, LONG = 500, VERY_LONG = 1000 };

// The Android vibrator service as the app uses it.
class VibratorService {
 public:
  virtual ~VibratorService() = default;
  virtual void vibrate(int64_t milliseconds) = 0;
};

class Vibrator : public MonoSingleton<Vibrator> {
 public:
  bool mute() const { return _mute; }
  void mute(bool value) { _mute = value; }

  // Unless muted, vibrates for the named duration.
  void Vibrate(Vibration vibration);
  void Vibrate(int64_t milliseconds);

  // How the Android host hands out its "vibrator" system service. There is no Android host in
  // this engine; the default service logs each request. Replaced by platform layers and tests.
  static std::function<std::shared_ptr<VibratorService>()>& SystemService();

 private:
  std::shared_ptr<VibratorService> _vibrator;
  bool _mute = false;
};
