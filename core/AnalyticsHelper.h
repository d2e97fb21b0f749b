#pragma once
// Starts the analytics service when created: on iOS after the player has answered the
// app-tracking request (whatever the answer), elsewhere at once.
#include "core/AnalyticsService.h"
#include "core/MonoSingleton.h"

class AnalyticsHelper : public MonoSingleton<AnalyticsHelper>,
                        public ITrackingAuthorizationListener {
 public:
  void Awake() override;
  void OnDestroy() override;

  void TrackingNotDetermined() override { init(); }
  void TrackingRestricted() override { init(); }
  void TrackingDenied() override { init(); }
  void TrackingAuthorized() override { init(); }

  void init();
};
