// Routines: phases, awaitables, nesting, and the ways a routine ends.
#include <memory>
#include <stdexcept>

#include "Fixture.h"
#include "engine/Http.h"
#include "engine/Log.h"

using namespace engine;
using enginetest::WorldTest;
using Lines = std::vector<std::string>;

namespace {

// Sets a flag when the routine frame holding it is destroyed.
struct FrameGuard {
  // Must outlive the routine, since it is written when the frame goes, whether by finishing or by
  // being ended early.
  bool* destroyed;
  ~FrameGuard() { *destroyed = true; }
};

// Adds nothing of its own: the tests need a component that can own routines.
class Host : public Component {};

class RoutineTest : public WorldTest {
 protected:
  // Made afresh for each test, already active and enabled, so routines can start on it before any
  // Step.
  Host* host = GameObject::Create("Host")->AddComponent<Host>();
  std::vector<std::string> trace;
};

// The frame stores a reference to the trace, not a copy, so the vector has to outlive the routine.
// The same holds for the routines below.
Routine Steps(std::vector<std::string>& trace, bool* frameDestroyed) {
  FrameGuard guard{frameDestroyed};
  trace.push_back("first");
  co_await NextFrame{};
  trace.push_back("second");
  co_await NextFrame{};
  trace.push_back("third");
}

TEST_F(RoutineTest, FirstStepRunsInsideStartThenOncePerFrame) {
  bool destroyed = false;
  // StartRoutine runs the body up to its first wait before it returns.
  RoutineHandle h = host->StartRoutine(Steps(trace, &destroyed));
  EXPECT_EQ(trace, (Lines{"first"}));
  EXPECT_TRUE(h.running());
  Step();
  EXPECT_EQ(trace, (Lines{"first", "second"}));
  // The third part runs off the end of the body, so the same Step frees the frame and ends the
  // handle.
  Step();
  EXPECT_EQ(trace, (Lines{"first", "second", "third"}));
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(destroyed);
}

Routine Timed(std::vector<std::string>& trace) {
  co_await WaitSeconds{1.0};
  trace.push_back("after 1s");
}

TEST_F(RoutineTest, WaitSecondsUsesScaledTime) {
  host->StartRoutine(Timed(trace));
  // A Step lasts 0.25 s, so three are too short and the fourth reaches 1.0. Quarters and eighths
  // add up exactly in binary, so no rounding blurs the limit.
  Step(3);  // 0.75 s
  EXPECT_TRUE(trace.empty());
  Step();  // 1.0 s
  EXPECT_EQ(trace.size(), 1u);

  trace.clear();
  world->time().timeScale = 0.5f;  // 0.125 s of game time per frame
  host->StartRoutine(Timed(trace));
  // At half speed seven frames give 0.875 s and the eighth gives 1.0.
  Step(7);
  EXPECT_TRUE(trace.empty());
  Step();
  EXPECT_EQ(trace.size(), 1u);
}

// Any shared_ptr to a type with this Done() can be awaited. The routine goes on once it returns
// true.
struct Task {
  bool done = false;
  bool Done() const { return done; }
};

// The flag is watched by reference, so the test can change it later. The task is held by value,
// which keeps it alive while the routine waits.
Routine Waits(std::vector<std::string>& trace, bool& flag, std::shared_ptr<Task> task) {
  co_await WaitUntil{[&flag] { return flag; }};
  trace.push_back("flag");
  co_await task;
  trace.push_back("task");
}

TEST_F(RoutineTest, WaitUntilAndCompletableTasks) {
  bool flag = false;
  auto task = std::make_shared<Task>();
  host->StartRoutine(Waits(trace, flag, task));
  Step(2);
  EXPECT_TRUE(trace.empty());
  // A change made between frames is noticed in the next frame's routines phase. The routine then
  // stops again at the task, which is not done.
  flag = true;
  Step();
  EXPECT_EQ(trace, (Lines{"flag"}));
  Step(2);
  EXPECT_EQ(trace, (Lines{"flag"}));
  task->done = true;
  Step();
  EXPECT_EQ(trace, (Lines{"flag", "task"}));
}

TEST_F(RoutineTest, AlreadyDoneWaitsDoNotSuspend) {
  bool flag = true;
  auto task = std::make_shared<Task>();
  task->done = true;
  // Both waits are ready when reached, so the whole body runs inside StartRoutine and no Step is
  // needed.
  host->StartRoutine(Waits(trace, flag, task));
  EXPECT_EQ(trace, (Lines{"flag", "task"}));
}

// An HTTP client whose answers the test releases; Poll() finishes the released ones, as the
// real client finishes exchanges whose answer arrived.
class HeldHttp : public HttpClient {
 public:
  std::shared_ptr<HttpExchange> Send(HttpRequest request) override {
    auto ex = std::make_shared<HttpExchange>(std::move(request));
    // The client and the caller share the exchange: the caller waits on it while the client keeps
    // it to finish later.
    pending.push_back(ex);
    return ex;
  }
  void Poll() override {
    // Counted before the release check, so frames in which nothing is answered count too.
    ++polls;
    if (!release) return;
    for (auto& ex : pending) {
      HttpResponse r;
      r.transportOk = true;
      r.status = 200;
      r.body = "answer to " + ex->request().url;
      ex->Finish(std::move(r));
    }
    // Finished exchanges are dropped so that a later poll does not finish them again, and
    // inFlight() falls to zero.
    pending.clear();
  }
  int inFlight() const override { return int(pending.size()); }
  std::vector<std::shared_ptr<HttpExchange>> pending;
  bool release = false;
  int polls = 0;
};

Routine Fetch(std::vector<std::string>& trace) {
  HttpRequest req;
  req.url = "http://127.0.0.1/x";
  // Kept in a named variable because the response is read from it after the wait.
  auto exchange = World::Current().services().http->Send(std::move(req));
  trace.push_back("sent");
  co_await exchange;
  trace.push_back(exchange->response().body);
}

TEST_F(RoutineTest, WaitsForAnHttpExchangePolledByTheFrame) {
  // The client must be replaced before the routine starts, since Fetch sends in its first step.
  services.http = std::make_unique<HeldHttp>();
  auto& http = static_cast<HeldHttp&>(*services.http);
  RoutineHandle h = host->StartRoutine(Fetch(trace));
  EXPECT_EQ(trace, (Lines{"sent"}));
  Step(3);
  EXPECT_EQ(http.polls, 3);  // once a frame
  EXPECT_EQ(trace, (Lines{"sent"}));
  EXPECT_TRUE(h.running());

  // Finished by this frame's poll, so the routine goes on in this frame's routines phase.
  http.release = true;
  Step();
  EXPECT_EQ(trace, (Lines{"sent", "answer to http://127.0.0.1/x"}));
  EXPECT_FALSE(h.running());
  EXPECT_EQ(http.inFlight(), 0);
}

Routine Inner(std::vector<std::string>& trace) {
  trace.push_back("inner 1");
  co_await NextFrame{};
  trace.push_back("inner 2");
}
// Awaiting another routine runs that one up to its own first wait straight away, so "inner 1"
// follows "outer 1" without a frame between.
Routine Outer(std::vector<std::string>& trace) {
  trace.push_back("outer 1");
  co_await Inner(trace);
  trace.push_back("outer 2");
  co_await NextFrame{};
  trace.push_back("outer 3");
}

TEST_F(RoutineTest, NestedRoutineRunsAsASubStep) {
  host->StartRoutine(Outer(trace));
  EXPECT_EQ(trace, (Lines{"outer 1", "inner 1"}));
  Step();  // the inner one finishes and the outer one goes on in the same phase
  EXPECT_EQ(trace, (Lines{"outer 1", "inner 1", "inner 2", "outer 2"}));
  Step();
  // The outer routine's own NextFrame still costs a full frame after the inner one has ended.
  EXPECT_EQ(trace.back(), "outer 3");
}

// The loop never returns, so the flag can be set only by destroying the suspended frame.
Routine Forever(std::vector<std::string>& trace, bool* frameDestroyed) {
  FrameGuard guard{frameDestroyed};
  for (;;) {
    co_await NextFrame{};
    trace.push_back("tick");
  }
}
// Two guards show separately that ending the outer routine also frees the inner one it is waiting
// on.
Routine NestedForever(std::vector<std::string>& trace, bool* outerDestroyed, bool* innerDestroyed) {
  FrameGuard guard{outerDestroyed};
  co_await Forever(trace, innerDestroyed);
}

// Each way of ending a routine started on the component: the frames are destroyed at once,
// no further step runs, and the handle reads as ended.
struct EndCase {
  const char* name;
  void (*end)(Host* host, RoutineHandle& h);
  size_t ticks = 1;  // steps seen in all (a deferred destruction lets one more frame run)
};

class RoutineEndTest : public RoutineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RoutineEndTest, EndsSilentlyAndFreesItsFrames) {
  bool outer = false, inner = false;
  RoutineHandle h = host->StartRoutine(NestedForever(trace, &outer, &inner));
  // This frame gives the one tick that the default of ticks counts.
  Step();
  ASSERT_EQ(trace.size(), 1u);
  GetParam().end(host, h);
  // Checked before any further Step, so freeing the frames later would fail here.
  EXPECT_TRUE(outer);
  EXPECT_TRUE(inner);
  EXPECT_FALSE(h.running());
  // Two more frames would add ticks if either frame were still being resumed.
  Step(2);
  EXPECT_EQ(trace.size(), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RoutineEndTest,
    ::testing::Values(EndCase{"Disabled", [](Host* c, RoutineHandle&) { c->SetEnabled(false); }},
                      EndCase{"ObjectDeactivated",
                              [](Host* c, RoutineHandle&) { c->gameObject().SetActive(false); }},
                      EndCase{"AncestorDeactivated",
                              [](Host* c, RoutineHandle&) {
                                // The new parent is active, so moving under it changes nothing by
                                // itself. Deactivating it is what ends the routine.
                                GameObject* parent = GameObject::Create("Parent");
                                c->gameObject().SetParent(parent);
                                parent->SetActive(false);
                              }},
                      EndCase{"ComponentDestroyed",
                              [](Host* c, RoutineHandle&) { GameObject::DestroyImmediate(c); }},
                      EndCase{"ObjectDestroyedAtEndOfFrame",
                              [](Host* c, RoutineHandle&) {
                                GameObject::Destroy(&c->gameObject());
                                // Runs a whole frame with no time passing. NextFrame counts
                                // frames, not seconds, so the routine ticks once more before the
                                // object goes, making 2 in all.
                                World::Current().Step(0);
                              },
                              2},
                      EndCase{"StoppedByHandle",
                              [](Host* c, RoutineHandle& h) { c->StopRoutine(h); }},
                      EndCase{"StopAll", [](Host* c, RoutineHandle&) { c->StopAllRoutines(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The token is copied into the frame, so its use count shows whether the frame still exists. A
// guard inside the body would not help, because a body that never runs never builds it.
Routine Holds(std::shared_ptr<int> /*token*/, std::vector<std::string>& trace) {
  trace.push_back("ran");
  co_await NextFrame{};
}

TEST_F(RoutineTest, StartingOnAnInactiveOrDisabledComponentStartsNothing) {
  auto token = std::make_shared<int>(0);
  host->SetEnabled(false);
  RoutineHandle h = host->StartRoutine(Holds(token, trace));
  EXPECT_FALSE(h);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(token.use_count(), 1);  // the unstarted frame (holding a copy) is gone

  host->SetEnabled(true);
  // The other half of the condition: the component is enabled but its object is not active.
  host->gameObject().SetActive(false);
  EXPECT_FALSE(host->StartRoutine(Holds(token, trace)));
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(token.use_count(), 1);
}

Routine DeactivatesItsOwner(Host* host, std::vector<std::string>& trace) {
  co_await NextFrame{};
  // The code already running goes on to the next wait, so "rest of the step" is recorded, and the
  // routine is not resumed after that.
  host->gameObject().SetActive(false);  // ends this very routine while its step runs
  trace.push_back("rest of the step");
  co_await NextFrame{};
  trace.push_back("never");
}

TEST_F(RoutineTest, EndingItselfFromInsideAStepIsSafe) {
  RoutineHandle h = host->StartRoutine(DeactivatesItsOwner(host, trace));
  // The first frame runs the step that ends the routine. The other two would record "never" if it
  // were resumed.
  Step(3);
  EXPECT_EQ(trace, (Lines{"rest of the step"}));
  EXPECT_FALSE(h.running());
}

Routine DestroysItsOwner(Host* host, std::vector<std::string>& trace) {
  co_await NextFrame{};
  // The host is gone after this line, so the rest of the step uses only the trace, which belongs
  // to the test.
  GameObject::DestroyImmediate(&host->gameObject());
  trace.push_back("after destroy");
  co_await NextFrame{};
  trace.push_back("never");
}

TEST_F(RoutineTest, DestroyingTheOwnerFromInsideAStepIsSafe) {
  host->StartRoutine(DestroysItsOwner(host, trace));
  Step(3);
  EXPECT_EQ(trace, (Lines{"after destroy"}));
  EXPECT_EQ(world->FindObject("Host"), nullptr);
}

Routine Throws(std::vector<std::string>& trace) {
  co_await NextFrame{};
  trace.push_back("before throw");
  throw std::runtime_error("boom in step");
}
// An exception from the inner routine comes out of the co_await here, so an ordinary try block can
// handle it.
Routine CatchesNested(std::vector<std::string>& trace) {
  try {
    co_await Throws(trace);
  } catch (const std::exception& e) {
    trace.push_back(std::string("caught ") + e.what());
  }
}

TEST_F(RoutineTest, AnExceptionEndsTheRoutineAndIsLogged) {
  LogCapture log;
  RoutineHandle h = host->StartRoutine(Throws(trace));
  int other = 0;
  // Render follows the routines phase, so this counter shows whether a frame got past the throw.
  world->AddPhaseHandler(World::Phase::Render, [&] { ++other; });
  EXPECT_NO_THROW(Step(2));
  EXPECT_EQ(trace, (Lines{"before throw"}));
  EXPECT_FALSE(h.running());
  EXPECT_EQ(other, 2);  // the frame went on
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
  EXPECT_TRUE(log.Contains("boom in step"));

  trace.clear();
  host->StartRoutine(CatchesNested(trace));
  Step();
  EXPECT_EQ(trace, (Lines{"before throw", "caught boom in step"}));
  // Still the one line from before: an exception caught by the outer routine is not logged.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(RoutineTest, ThrowingWaitConditionEndsTheRoutine) {
  LogCapture log;
  int calls = 0;
  bool destroyed = false;
  // A lambda coroutine reads its captures from the closure object, not from its frame, so the
  // closure has to stay alive as long as the routine.
  auto waiting = [&]() -> Routine {
    FrameGuard guard{&destroyed};
    // false when first asked inside StartRoutine, then it throws in the routines phase
    co_await WaitUntil{[&calls]() -> bool {
      if (++calls > 1) throw std::runtime_error("bad predicate");
      return false;
    }};
  };
  RoutineHandle h = host->StartRoutine(waiting());
  EXPECT_TRUE(h.running());
  // The throw comes from the wait check and not from the body, yet it ends like one from a step:
  // logged, with the frame freed.
  EXPECT_NO_THROW(Step());
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(log.Contains("bad predicate"));
}

TEST_F(RoutineTest, RoutinesStartedInsideARoutineStepWaitForTheNextFrame) {
  std::vector<std::string>& t = trace;
  auto child = [&t]() -> Routine {
    t.push_back("child 1");
    co_await NextFrame{};
    t.push_back("child 2");
  };
  // The child closure is copied into this one, which outlives both routines, so the captures used
  // by child() remain valid.
  auto parent = [&t, this, child]() -> Routine {
    co_await NextFrame{};
    // The child's first step runs inside this call, so "child 1" comes before "parent". Its second
    // step must not run in the routines phase still under way.
    host->StartRoutine(child());
    t.push_back("parent");
  };
  host->StartRoutine(parent());
  Step();
  EXPECT_EQ(trace, (Lines{"child 1", "parent"}));
  Step();
  EXPECT_EQ(trace, (Lines{"child 1", "parent", "child 2"}));
}

// Predicates that own memory or outgrow std::function's inline buffer, in the two spellings the
// engine accepts: named before the co_await, and a trivially destructible temporary. Under GCC 12
// the temporaries of a co_await are destroyed twice, which freed these predicates twice.
Routine WaitsWithBigPredicates(std::string name, bool& go, std::vector<std::string>& trace,
                               bool* frameDestroyed) {
  FrameGuard guard{frameDestroyed};
  // Owns a copy of the string, so it has a destructor that must run exactly once. The test's name
  // is 47 characters long, so the size check passes and go decides.
  auto named = [name, &go] { return go && name.size() > 20; };
  co_await WaitUntil{named};
  trace.push_back("named");
  double a = 1, b = 2, c = 3;
  // The sum is 6, so again go alone decides. The doubles make the closure large while leaving it
  // trivially destructible.
  co_await WaitUntil{[a, b, c, &go] { return go && a + b + c > 5; }};
  trace.push_back("temporary");
}

struct BigWaitCase {
  const char* name;
  void (*end)(Host* host, RoutineHandle& h);  // nullptr: the waits are let through
  // What the trace must hold at the end: both waits passed, or nothing if the routine was ended
  // during the first.
  std::vector<std::string> trace;
};

class BigPredicateTest : public RoutineTest, public ::testing::WithParamInterface<BigWaitCase> {};

TEST_P(BigPredicateTest, FreesThePredicatesOnceHoweverTheRoutineEnds) {
  bool go = false, destroyed = false;
  RoutineHandle h = host->StartRoutine(WaitsWithBigPredicates(
      "a name far too long for the short-string buffer", go, trace, &destroyed));
  // With go still false the routine is held at its first wait, so each ending meets a suspended
  // frame with a live predicate.
  Step(2);
  ASSERT_TRUE(h.running());
  if (GetParam().end) GetParam().end(host, h);
  // Set after the ending, so a routine that had survived would get through and show up in the
  // trace. If nothing ended it, both waits pass in one step, because the second is ready when
  // reached.
  go = true;
  Step(3);
  EXPECT_EQ(trace, GetParam().trace);
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, BigPredicateTest,
    ::testing::Values(
        BigWaitCase{"Completes", nullptr, {"named", "temporary"}},
        BigWaitCase{"Stopped", [](Host* c, RoutineHandle& h) { c->StopRoutine(h); }, {}},
        BigWaitCase{"Disabled", [](Host* c, RoutineHandle&) { c->SetEnabled(false); }, {}},
        BigWaitCase{"Destroyed",
                    [](Host* c, RoutineHandle&) { GameObject::DestroyImmediate(&c->gameObject()); },
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineTest, AWaitUntilNeverAwaitedLeavesNothingBehind) {
  auto token = std::make_shared<int>(0);
  {
    // The closure and the wait both go at the closing brace, so a count of 1 means that no copy of
    // the token is left.
    auto holds = [token] { return true; };
    WaitUntil unused{holds};
  }
  EXPECT_EQ(token.use_count(), 1);
}

// A wait check that ends its own routine (through its owner or its handle) and then reports
// ready: the routine must end there, not be resumed.
struct SelfEndCase {
  const char* name;
  void (*end)(Host* host, RoutineHandle& h);
};

class SelfEndingWaitTest : public RoutineTest, public ::testing::WithParamInterface<SelfEndCase> {
 protected:
  // A member, so that the check can reach it through the fixture. It is still empty during the
  // first check, because StartRoutine has not returned yet.
  RoutineHandle handle;
};

Routine WaitsOn(std::function<bool()>& check, std::vector<std::string>& trace,
                bool* frameDestroyed) {
  FrameGuard guard{frameDestroyed};
  co_await WaitUntil{check};
  trace.push_back("resumed");
}

TEST_P(SelfEndingWaitTest, EndsTheRoutineWithoutResumingIt) {
  bool destroyed = false;
  int checks = 0;
  std::function<bool()> check = [this, &checks] {
    // The first call must report false: the handle is not set yet, and the routine has to be
    // suspended for the next frame to ask again.
    if (++checks == 1) return false;  // asked inside StartRoutine
    // Ends the routine from within its own check. The true returned afterwards is an answer for a
    // routine that no longer runs.
    GetParam().end(host, handle);
    return true;
  };
  handle = host->StartRoutine(WaitsOn(check, trace, &destroyed));
  ASSERT_TRUE(handle.running());
  Step(2);
  // One check inside StartRoutine and one in the first frame. A third would mean that the second
  // frame still asks an ended routine.
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(trace.empty());
  EXPECT_FALSE(handle.running());
  EXPECT_TRUE(destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SelfEndingWaitTest,
    ::testing::Values(
        SelfEndCase{"StopsItself", [](Host* c, RoutineHandle& h) { c->StopRoutine(h); }},
        SelfEndCase{"DisablesTheOwner", [](Host* c, RoutineHandle&) { c->SetEnabled(false); }},
        SelfEndCase{"DeactivatesTheObject",
                    [](Host* c, RoutineHandle&) { c->gameObject().SetActive(false); }},
        SelfEndCase{"DestroysTheOwner",
                    [](Host* c, RoutineHandle&) { GameObject::DestroyImmediate(c); }},
        SelfEndCase{
            "DestroysTheObject",
            [](Host* c, RoutineHandle&) { GameObject::DestroyImmediate(&c->gameObject()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
