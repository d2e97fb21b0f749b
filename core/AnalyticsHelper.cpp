/*
 * Starts analytics at once, except on iPhone, where the start waits for an answer callback and a
 * destroyed helper withdraws its request.
 */
#include "core/AnalyticsHelper.h"

#include "engine/Services.h"

void AnalyticsHelper::Awake() {
  MonoSingleton::Awake();
  if (gameObject().world().services().platform == engine::Platform::IPhonePlayer)
    AnalyticsService::RequestTrackingAuthorization(this);
  else
    init();
}

void AnalyticsHelper::OnDestroy() {
  AnalyticsService::CancelTrackingRequest(this);
}

void AnalyticsHelper::init() {
  AnalyticsService::Initialize();
}
