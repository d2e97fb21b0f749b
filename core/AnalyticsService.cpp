/*
 * Keeps, for each world, a started flag and the listeners waiting for a tracking answer. A request
 * queues its listener, an answer empties the queue and calls the matching method on each, and a
 * cancel takes out a listener that is going away. The functions act on whichever world is current
 * at the call.
 */
#include "core/AnalyticsService.h"

#include <algorithm>
#include <vector>

#include "engine/Log.h"
#include "engine/Object.h"

namespace {
struct AnalyticsState {
  bool initialized = false;
  std::vector<ITrackingAuthorizationListener*> pending;  // waiting for the player's answer
};
AnalyticsState& State() {
  return engine::World::Current().Extension<AnalyticsState>();
}
}  // namespace

void AnalyticsService::RequestTrackingAuthorization(ITrackingAuthorizationListener* listener) {
  // A null listener is not queued, though the request is still logged.
  if (listener) State().pending.push_back(listener);
  engine::Log::Info("Analytics: app-tracking authorisation requested");
}

void AnalyticsService::CancelTrackingRequest(ITrackingAuthorizationListener* listener) {
  auto& pending = State().pending;
  // Drops every entry of this listener, even if it asked twice; one that is not queued changes
  // nothing.
  pending.erase(std::remove(pending.begin(), pending.end(), listener), pending.end());
}

bool AnalyticsService::TrackingRequestPending() {
  return !State().pending.empty();
}

void AnalyticsService::AnswerTrackingRequest(TrackingAnswer answer) {
  // Taken out first: a listener may ask again or go away while it answers.
  std::vector<ITrackingAuthorizationListener*> listeners;
  // A request made from inside a callback lands in the emptied queue and waits for the next
  // answer.
  listeners.swap(State().pending);
  for (ITrackingAuthorizationListener* listener : listeners) {
    switch (answer) {
      case TrackingAnswer::NotDetermined:
        listener->TrackingNotDetermined();
        break;
      case TrackingAnswer::Restricted:
        listener->TrackingRestricted();
        break;
      case TrackingAnswer::Denied:
        listener->TrackingDenied();
        break;
      case TrackingAnswer::Authorized:
        listener->TrackingAuthorized();
        break;
    }
  }
}

void AnalyticsService::Initialize() {
  AnalyticsState& state = State();
  if (state.initialized) return;
  state.initialized = true;
  engine::Log::Info("Analytics: initialised (local stand-in; nothing is sent)");
}

bool AnalyticsService::IsInitialized() {
  return State().initialized;
}
