#pragma once
// Steps a world until a condition holds, waiting on the HTTP client's sockets between frames so
// loopback answers arrive without sleeps. Bounded by a number of frames.
#include <functional>

#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/platform/CurlHttp.h"

namespace testsupport {

// True as soon as `done` holds; false after `maxFrames` frames.
inline bool StepUntil(engine::World& world, const std::function<bool()>& done,
                      int maxFrames = 600) {
  auto* curl = dynamic_cast<engine::CurlHttpClient*>(world.services().http.get());
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    if (curl && curl->inFlight() > 0) curl->WaitForActivity(10);
    world.Step(1.0f / 60.0f);
  }
  return done();
}

}  // namespace testsupport
