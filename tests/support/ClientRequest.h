#pragma once
// One request through the game's own backend client, with the world stepped until it answers.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "backend/Plarix.h"
#include "engine/Object.h"
#include "tests/support/FrameLoop.h"

namespace testsupport {

// The parsed answer; nullptr when there was none (or it never came within the bound).
template <class Rq>
std::shared_ptr<typename Rq::Result> Request(engine::World& world, const Rq& rq) {
  bool called = false;
  std::shared_ptr<typename Rq::Result> out;
  PlarixApi::Plarix::Instance()->Rquest<typename Rq::Result>(
      rq, [&](std::shared_ptr<typename Rq::Result> r) {
        called = true;
        out = std::move(r);
      });
  EXPECT_TRUE(StepUntil(world, [&] { return called; }));
  return out;
}

}  // namespace testsupport
