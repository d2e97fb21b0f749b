/*
 * Sends vibration requests to the platform's way of handling them. A named duration is turned into
 * milliseconds, and the platform of the world's services then picks the branch.
 */
#include "core/Vibrator.h"

#include <string>

#include "engine/Log.h"
#include "engine/Services.h"

namespace {
class LoggedVibratorService : public VibratorService {
 public:
  void vibrate(int64_t milliseconds) override {
    engine::Log::Info("Vibrator: vibrate " + std::to_string(milliseconds) + " ms");
  }
};
}  // namespace

// Returns a reference to the one factory, so assigning to it replaces it. A Vibrator that already
// holds a service keeps the old one.
std::function<std::shared_ptr<VibratorService>()>& Vibrator::SystemService() {
  static std::function<std::shared_ptr<VibratorService>()> factory = [] {
    return std::make_shared<LoggedVibratorService>();
  };
  return factory;
}

void Vibrator::Vibrate(Vibration vibration) {
  if (_mute) return;
  // The cast selects the int64_t overload; SHORT, for example, arrives there as 100.
  Vibrate(static_cast<int64_t>(vibration));
}

void Vibrator::Vibrate(int64_t milliseconds) {
  switch (gameObject().world().services().platform) {
    case engine::Platform::Android:
      // An empty factory is tested first because calling it would throw. A null result is not
      // kept, so the next request asks again.
      if (!_vibrator && SystemService()) _vibrator = SystemService()();
      if (_vibrator)
        _vibrator->vibrate(milliseconds);
      else
        engine::Log::Warning("Vibrator: the system has no vibrator service");
      return;
    case engine::Platform::IPhonePlayer:
      return;
    default:
      // The standard device vibration has no duration; a desktop has nothing to shake.
      engine::Log::Info("Vibrator: device vibration (no-op on this platform)");
      return;
  }
}
