#pragma once
// Stand-in for the analytics SDK: the two calls the game makes of it (ask for app-tracking
// authorisation with a listener; initialise). It records its state per world, logs its
// initialisation and sends nothing anywhere.
namespace engine {
class World;
}

// Answers to the app-tracking authorisation request, one operation per possible answer.
class ITrackingAuthorizationListener {
 public:
  virtual ~ITrackingAuthorizationListener() = default;
  virtual void TrackingNotDetermined() = 0;
  virtual void TrackingRestricted() = 0;
  virtual void TrackingDenied() = 0;
  virtual void TrackingAuthorized() = 0;
};

enum class TrackingAnswer { NotDetermined, Restricted, Denied, Authorized };

namespace AnalyticsService {
// Asks the player; the answer reaches `listener` through AnswerTrackingRequest.
void RequestTrackingAuthorization(ITrackingAuthorizationListener* listener);
// Drops a pending request of `listener` (it is going away).
void CancelTrackingRequest(ITrackingAuthorizationListener* listener);
bool TrackingRequestPending();
// The player's answer, delivered to every pending listener.
void AnswerTrackingRequest(TrackingAnswer answer);

// Starts the service; a second call changes nothing.
void Initialize();
bool IsInitialized();
}  // namespace AnalyticsService
