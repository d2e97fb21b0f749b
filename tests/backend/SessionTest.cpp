// The account session: register or refresh, counted in requests, and logout around a wallet
// logout double.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "engine/SecureStorage.h"

namespace {

using namespace PlarixApi;
using backendtest::Answer;
using backendtest::ClientFixture;

// The two fields come back as the registration's form body, uuid=uuid-7&token=wallet-login.
struct Login {
  std::string uuid = "uuid-7";
  std::string token = "wallet-login";
};

class Session : public ClientFixture {
 protected:
  // Answers by endpoint: nullopt answers 500.
  void Serve(std::optional<std::string> refresh, std::optional<std::string> registration) {
    // Captures by copy, because the server calls the responder long after Serve has returned. Any
    // path other than the refresh one receives the registration answer.
    server_.SetResponder([=](const testsupport::RecordedRequest& r) {
      const auto& answer = r.path.ends_with("/user:refreshToken") ? refresh : registration;
      testsupport::Reply reply;
      if (answer) {
        reply.body = *answer;
      } else {
        reply.status = 500;
      }
      return reply;
    });
  }

  // Runs one login to its end. If no outcome arrives within the frame limit, the expectation fails
  // and -1 is returned. Settle then drains open exchanges, so that no late request shows up in the
  // next case's list.
  int RunLogin() {
    std::optional<int> outcome;
    plarix().RegisterOrLogin(Login{}, [&](int o) { outcome = o; });
    EXPECT_TRUE(StepUntil([&] { return outcome.has_value(); }));
    Settle();
    return outcome.value_or(-1);
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.requests()) paths.push_back(r.path);
    return paths;
  }
};

const std::string kRegister = "/bogsprint/v1/user:register";
const std::string kRefresh = "/bogsprint/v1/user:refreshToken";

std::string TokenAnswer(const std::string& token) {
  return Answer(true, R"({"loginTime":1,"refreshTime":2,"expiresIn":3,"wallet":"0xw",)"
                      R"("userId":8,"token":")" +
                          token + R"("})");
}

// With no token stored the refresh is skipped altogether, and the registration goes out without an
// Authorization header. The other endpoint serves a different token, so a mix-up would show in
// what is stored.
TEST_F(Session, NoStoredTokenRegisters) {
  Serve(TokenAnswer("unused"), TokenAnswer("fresh"));
  EXPECT_EQ(RunLogin(), Plarix::kLoggedIn);
  ASSERT_EQ(Paths(), std::vector<std::string>{kRegister});
  const auto r = server_.requests()[0];
  EXPECT_EQ(r.body, "uuid=uuid-7&token=wallet-login");
  EXPECT_FALSE(r.Header("Authorization").has_value());
  EXPECT_EQ(PlarixNet::GetToken(), "fresh");
}

// The refresh identifies the account by the old bearer token alone, which is why its body is
// empty. The answer's token then replaces the stored one.
TEST_F(Session, StoredTokenIsRefreshed) {
  PlarixNet::SetToken("old");
  Serve(TokenAnswer("renewed"), TokenAnswer("unused"));
  EXPECT_EQ(RunLogin(), Plarix::kLoggedIn);
  ASSERT_EQ(Paths(), std::vector<std::string>{kRefresh});
  const auto r = server_.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Header("Authorization"), "Bearer old");
  EXPECT_EQ(PlarixNet::GetToken(), "renewed");
}

// A failed refresh of either kind falls back to registration, whose result decides the outcome:
// kRefused if the server answered but granted no token, kNoAnswer if nothing readable came. The
// old token is replaced only by a successful login.
TEST_F(Session, OutcomesAfterARefusedOrMissingRefresh) {
  struct Case {
    const char* label;
    std::optional<std::string> refresh;
    std::optional<std::string> registration;
    int outcome;
    std::string tokenAfter;
  };
  const std::vector<Case> cases = {
      {"refresh refused, registered", Answer(false, "null", "PU001"), TokenAnswer("fresh"),
       Plarix::kLoggedIn, "fresh"},
      {"refresh unanswered, registered", std::nullopt, TokenAnswer("fresh"), Plarix::kLoggedIn,
       "fresh"},
      {"registration refused", Answer(false, "null", "PU001"), Answer(false, "null", "PU002"),
       Plarix::kRefused, "old"},
      {"registration unanswered", std::nullopt, std::nullopt, Plarix::kNoAnswer, "old"},
      {"registration not JSON", std::nullopt, std::string("<html/>"), Plarix::kNoAnswer, "old"},
      {"success without a token", TokenAnswer(""), TokenAnswer(""), Plarix::kRefused, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.ClearRequests();
    // Set anew for each case, since a successful one leaves "fresh" in the store.
    PlarixNet::SetToken("old");
    Serve(c.refresh, c.registration);
    EXPECT_EQ(RunLogin(), c.outcome);
    EXPECT_EQ(Paths(), (std::vector<std::string>{kRefresh, kRegister}));
    EXPECT_EQ(PlarixNet::GetToken(), c.tokenAfter);
  }
}

// Unlike the table above, there is no old token here, so the failure must leave the store empty
// and only one request is made.
TEST_F(Session, NothingStoredWhenTheFirstRegistrationFails) {
  Serve(std::nullopt, Answer(false, "null", "PU002"));
  EXPECT_EQ(RunLogin(), Plarix::kRefused);
  EXPECT_EQ(Paths(), std::vector<std::string>{kRegister});
  EXPECT_EQ(PlarixNet::GetToken(), "");
}

// The real store with switches that make writes or deletes fail, as a locked keyring or a full
// disk does.
struct FailingStorage : engine::SecureStorage {
  explicit FailingStorage(std::unique_ptr<engine::SecureStorage> real) : inner(std::move(real)) {}
  std::optional<std::string> Get(const std::string& key) override { return inner->Get(key); }
  bool Set(const std::string& key, const std::string& value) override {
    // The switch is tested first, so a failing write never reaches the real store and the earlier
    // value stays readable.
    return !failSet && inner->Set(key, value);
  }
  bool Delete(const std::string& key) override { return !failDelete && inner->Delete(key); }
  std::unique_ptr<engine::SecureStorage> inner;
  bool failSet = false;
  bool failDelete = false;
};

class StorageFailure : public Session {
 protected:
  // The base SetUp has to run first, as it creates the services. The real store is moved into the
  // wrapper, which then takes its place. The raw pointer only flips the switches; the services own
  // the wrapper, so it is valid until TearDown resets them.
  void SetUp() override {
    Session::SetUp();
    auto store = std::make_unique<FailingStorage>(std::move(services_->secureStorage));
    storage = store.get();
    services_->secureStorage = std::move(store);
  }
  FailingStorage* storage = nullptr;
};

// A login whose token cannot be kept counts as kNoAnswer even though the server granted it. After
// a granted refresh no registration follows, so only one path is recorded. The SECRET mark in the
// tokens makes any leak into the log searchable.
TEST_F(StorageFailure, TokenThatCannotBeStoredIsNotALogin) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;  // token stored before the login
    std::optional<std::string> refresh;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"registration", std::nullopt, std::nullopt, {kRegister}},
      {"refresh", std::string("old-SECRET"), TokenAnswer("renewed-SECRET"), {kRefresh}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.ClearRequests();
    // Writes must work while the starting token is prepared and fail only for the login itself.
    storage->failSet = false;
    if (c.stored) {
      ASSERT_TRUE(services_->secureStorage->Set("Plarix_Token", *c.stored));
    } else {
      ASSERT_TRUE(services_->secureStorage->Delete("Plarix_Token"));
    }
    storage->failSet = true;
    Serve(c.refresh, TokenAnswer("fresh-SECRET"));
    engine::LogCapture log;
    EXPECT_EQ(RunLogin(), Plarix::kNoAnswer);
    EXPECT_EQ(Paths(), c.paths);
    EXPECT_EQ(PlarixNet::GetToken(), c.stored.value_or(""));
    EXPECT_TRUE(log.Contains("bearer token could not be stored")) << log.Text();
    EXPECT_FALSE(log.Contains("SECRET")) << log.Text();
  }
}

TEST_F(Session, LoginSurvivesTheScreenThatStartedIt) {
  Serve(std::nullopt, TokenAnswer("fresh"));
  std::optional<int> outcome;
  auto* screen = engine::GameObject::Create("LoginUI");
  plarix().RegisterOrLogin(Login{}, [&](int o) { outcome = o; });
  // The object goes after the login has started but before any frame is stepped, so the outcome
  // can arrive only if the login does not depend on it.
  engine::GameObject::DestroyImmediate(screen);
  ASSERT_TRUE(StepUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, Plarix::kLoggedIn);
}

// A wallet logout that answers `ok` one frame later, as the wallet SDK does.
Plarix::WalletLogoutHook WalletDouble(bool ok, int* calls) {
  // A coroutine lambda reads its captures from the lambda object, not from the coroutine's frame,
  // so the hook must outlive the wait for the next frame. The parameter done is kept in the frame.
  // The counter is a pointer and must outlive the call as well.
  return [ok, calls](std::function<void(bool)> done) -> engine::Routine {
    ++*calls;
    co_await engine::NextFrame{};
    done(ok);
  };
}

class Logout : public Session {
 protected:
  void TearDown() override {
    // The hook is static and holds a pointer to a counter local to the test, so it must not remain
    // set for the next one.
    Plarix::WalletLogout = nullptr;
    Session::TearDown();
  }
  // Returns nullopt if the logout does not report within 30 frames, which equals neither true nor
  // false and so fails either expectation.
  std::optional<bool> RunLogout() {
    std::optional<bool> result;
    plarix().StartRoutine(Plarix::Logout([&](bool ok) { result = ok; }));
    StepUntil([&] { return result.has_value(); }, 30);
    return result;
  }
};

TEST_F(Logout, SuccessDeletesTheTokenAndRestartsAtAppInit) {
  int walletCalls = 0;
  Plarix::WalletLogout = WalletDouble(true, &walletCalls);
  PlarixNet::SetToken("old");
  EXPECT_EQ(RunLogout(), true);
  EXPECT_EQ(walletCalls, 1);
  // Asks the store directly: GetToken gives an empty text for a missing token, which would not
  // tell a deleted entry from an empty one.
  EXPECT_EQ(services_->secureStorage->Get("Plarix_Token"), std::nullopt);
  world().Step(1.0f / 60.0f);  // the scene load happens at the end of the frame
  EXPECT_EQ(world().sceneName(), "AppInit");

  Serve(TokenAnswer("unused"), TokenAnswer("fresh"));
  EXPECT_EQ(RunLogin(), Plarix::kLoggedIn);  // the next login registers
  EXPECT_EQ(Paths(), std::vector<std::string>{kRegister});
}

// The wallet is asked first, and the token is deleted only after it agrees. A refusal therefore
// leaves both the token and the scene as they were.
TEST_F(Logout, RefusedWalletLogoutChangesNothing) {
  int walletCalls = 0;
  Plarix::WalletLogout = WalletDouble(false, &walletCalls);
  PlarixNet::SetToken("old");
  EXPECT_EQ(RunLogout(), false);
  EXPECT_EQ(walletCalls, 1);
  EXPECT_EQ(PlarixNet::GetToken(), "old");
  world().Step(1.0f / 60.0f);
  EXPECT_NE(world().sceneName(), "AppInit");
}

class LogoutStorageFailure : public StorageFailure {
 protected:
  void TearDown() override {
    Plarix::WalletLogout = nullptr;
    StorageFailure::TearDown();
  }
};

// Here the wallet has already logged out when the deletion fails. The logout must still report
// false and stay in the scene, because the bearer token remains usable.
TEST_F(LogoutStorageFailure, TokenThatCannotBeDeletedKeepsTheSession) {
  int walletCalls = 0;
  Plarix::WalletLogout = WalletDouble(true, &walletCalls);
  PlarixNet::SetToken("old-SECRET");
  // Blocks deletion only, so the token set above is stored and can still be read.
  storage->failDelete = true;
  engine::LogCapture log;
  std::optional<bool> result;
  plarix().StartRoutine(Plarix::Logout([&](bool ok) { result = ok; }));
  ASSERT_TRUE(StepUntil([&] { return result.has_value(); }, 30));
  EXPECT_EQ(result, false);
  EXPECT_EQ(walletCalls, 1);
  EXPECT_EQ(PlarixNet::GetToken(), "old-SECRET");
  // A scene load would take effect at the end of a frame, so one more step is needed before its
  // absence means anything.
  world().Step(1.0f / 60.0f);
  EXPECT_NE(world().sceneName(), "AppInit");
  EXPECT_TRUE(log.Contains("bearer token could not be deleted")) << log.Text();
  EXPECT_FALSE(log.Contains("SECRET")) << log.Text();
}

// No hook is assigned here, and the logout has to report false rather than wait for an answer that
// cannot come.
TEST_F(Logout, WithoutAWalletLogoutItFails) {
  PlarixNet::SetToken("old");
  engine::LogCapture log;
  EXPECT_EQ(RunLogout(), false);
  EXPECT_EQ(PlarixNet::GetToken(), "old");
  EXPECT_TRUE(log.Contains("no wallet logout")) << log.Text();
}

}  // namespace
