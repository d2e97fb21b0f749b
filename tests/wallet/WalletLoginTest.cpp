// Our wallet SDK's e-mail login: an account per address on this device, its key only in secure
// storage, and a login token the reference backend accepts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devserver/LoginToken.h"
#include "engine/Log.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/LocalWallet.h"

namespace {

using wallet::sdk::LocalWallet;

// Fixture that puts a LocalWallet behind WalletSDK and turns its coroutine logins into plain
// calls, so a test can read the answer on the next line.
class WalletLoginTest : public wallettest::WalletWorld {
 protected:
  void SetUp() override {
    WalletWorld::SetUp();
    // Set before Init, which picks its chain from this switch: 97 with it on, 56 with it off. The
    // token checks below name bsc-testnet.
    BuildSettings::Current().IsTest = true;
    wallet_ = LocalWallet::Install();
    WalletSDK::Instance()->Init();
  }
  void TearDown() override {
    // SetCore acts on the class, not on this fixture, so the core would otherwise stay in place
    // for the next test. It goes before the world beneath it is torn down.
    WalletSDK::SetCore(nullptr);
    WalletWorld::TearDown();
  }
  // The routine writes to out and done through references, so this frame must outlive it; waiting
  // on done sees to that. If the limit runs out, the expectation fails and a default result is
  // returned.
  WalletCallResult Login(WalletLoginType kind, std::optional<std::string> account) {
    WalletCallResult out;
    bool done = false;
    host()->StartRoutine(LoginSteps(kind, std::move(account), out, done));
    EXPECT_TRUE(StepUntil([&] { return done; }, 20));
    return out;
  }
  // kind and account are taken by value so that the coroutine frame owns them across suspensions.
  // The callback is a temporary of the awaited expression and lives until that await ends.
  engine::Routine LoginSteps(WalletLoginType kind, std::optional<std::string> account,
                             WalletCallResult& out, bool& done) {
    co_await wallet_->SocialLogin(kind, std::move(account), [&](WalletCallResult r) {
      out = std::move(r);
      done = true;
    });
  }
  // The private key kept for the account that is logged in, read back from the store.
  std::string StoredKeyHex() {
    // WalletSession holds the name of the account's entry, and that entry's JSON holds the key. A
    // missing entry falls back to {} and so to an empty key, instead of making the parse throw.
    const auto session = store_->Get("WalletSession");
    EXPECT_TRUE(session);
    const auto account = nlohmann::json::parse(store_->Get(session.value_or("")).value_or("{}"));
    return account.value("key", "");
  }

  std::shared_ptr<LocalWallet> wallet_;
};

TEST_F(WalletLoginTest, EmailLoginMakesAnAccountWhoseTokenTheBackendAccepts) {
  // Opened before the login so that the checks at the end cover everything the login logged.
  engine::LogCapture log;
  const auto answer = Login(WalletLoginType::Email, "Runner@Example.org");
  ASSERT_TRUE(answer.isSuccess) << answer.data;
  const auto result = PlarixApi::ParseRecord<WalletResult>(answer.data);
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->chain(), nullptr);
  const std::string keyHex = StoredKeyHex();
  // A 32-byte private key is 64 hex digits, so an empty answer from StoredKeyHex stops the test
  // here.
  ASSERT_EQ(keyHex.size(), 64u);
  const std::string key = *wallet::sdk::FromHex(keyHex);
  // The address is derived again from the stored key, which ties the answer, the store and
  // CurrentAddress to one and the same account.
  EXPECT_EQ(result->chain()->public_address, wallet::sdk::AddressOfKey(key));
  EXPECT_EQ(wallet_->CurrentAddress(), result->chain()->public_address);
  EXPECT_TRUE(result->chain()->private_key.empty());
  // A UUID in text form has 32 hex digits and four hyphens, 36 characters.
  EXPECT_EQ(result->uuid.size(), 36u);

  // The reference backend's own check, and its own token maker for the same key and moment.
  const auto parts = result->token.substr(3, result->token.find(':', 3) - 3);
  // The issue time is the field after the three-character prefix. In a token beginning "v1:1:0xab"
  // the next colon is at index 4, so one character is taken and the result is 1.
  const int64_t issued = std::stoll(parts);
  // The last two arguments are in milliseconds: a moment one second after issue, and a span of
  // seven days, 604,800,000. Counting from the token's own time keeps the check independent of the
  // clock.
  const auto check = devserver::VerifyLoginToken(result->token, "bsc-testnet", result->uuid,
                                                 issued + 1000, 7LL * 24 * 3600 * 1000);
  EXPECT_EQ(check.address, result->chain()->public_address) << check.error;
  // Comparing whole tokens works only with deterministic signing: the same key, chain, uuid and
  // moment must give the same signature.
  EXPECT_EQ(devserver::MakeLoginToken(key, "bsc-testnet", result->uuid, issued), result->token);

  EXPECT_FALSE(log.Contains(keyHex));
  EXPECT_FALSE(log.Contains(result->token));
  // Login here goes straight to wallet_, not through WalletSDK::Login, so nothing may appear under
  // saveKey. The last test takes the other path and expects an entry.
  EXPECT_EQ(store_->Get(WalletSDK::saveKey), std::nullopt) << "the SDK itself stores no login";
}

TEST_F(WalletLoginTest, EachAddressHasItsOwnAccountOnThisDevice) {
  const auto first =
      PlarixApi::ParseRecord<WalletResult>(Login(WalletLoginType::Email, "one@example.org").data);
  // Differs from the first address only in letter case, and must still reach the same account and
  // uuid.
  const auto again =
      PlarixApi::ParseRecord<WalletResult>(Login(WalletLoginType::Email, "ONE@example.org").data);
  const auto second =
      PlarixApi::ParseRecord<WalletResult>(Login(WalletLoginType::Email, "two@example.org").data);
  ASSERT_TRUE(first && again && second);
  EXPECT_EQ(again->chain()->public_address, first->chain()->public_address);
  EXPECT_EQ(again->uuid, first->uuid);
  EXPECT_NE(second->chain()->public_address, first->chain()->public_address);
  EXPECT_NE(second->uuid, first->uuid);
  // No entry is named after the address itself.
  for (const auto& [name, value] : store_->values)
    EXPECT_EQ(name.find("example"), std::string::npos);

  // A later start (a new SDK over the same store) signs with the session's account.
  LocalWallet restarted;
  // The session belongs to the latest login, so the new wallet answers with the second address and
  // not the first.
  EXPECT_EQ(restarted.CurrentAddress(), second->chain()->public_address);
  WalletCallResult out;
  bool done = false;
  // The lambda captures nothing on purpose: captures live in the closure object, which is gone
  // after this statement while the coroutine still runs. The references passed instead point at
  // locals that outlive the wait below.
  host()->StartRoutine([](LocalWallet& w, WalletCallResult& o, bool& d) -> engine::Routine {
    co_await w.Logout([&](WalletCallResult r) {
      o = r;
      d = true;
    });
  }(restarted, out, done));
  ASSERT_TRUE(StepUntil([&] { return done; }, 20));
  EXPECT_TRUE(out.isSuccess);
  // Yet another new wallet is asked, so the logout must have reached the store and not just the
  // memory of the one that logged out.
  EXPECT_EQ(LocalWallet().CurrentAddress(), "");
}

TEST_F(WalletLoginTest, RefusedLogins) {
  struct Case {
    const char* why;
    WalletLoginType kind;
    std::optional<std::string> account;
    const char* message;
  };
  // The Facebook row carries a well-formed address and still gets the provider message, so the
  // kind is decided before the address matters.
  const Case cases[] = {
      {"Google has no provider on the desktop", WalletLoginType::Google, std::nullopt,
       "not available on this device"},
      {"Facebook likewise", WalletLoginType::Facebook, "a@b.co", "not available on this device"},
      {"Twitter likewise", WalletLoginType::Twitter, std::nullopt, "not available on this device"},
      {"Discord likewise", WalletLoginType::Discord, std::nullopt, "not available on this device"},
      {"no address", WalletLoginType::Email, std::nullopt, "the e-mail address is not valid"},
      {"empty address", WalletLoginType::Email, "", "the e-mail address is not valid"},
      {"no @", WalletLoginType::Email, "runner.example.org", "the e-mail address is not valid"},
      {"two @", WalletLoginType::Email, "a@b@example.org", "the e-mail address is not valid"},
      {"undotted domain", WalletLoginType::Email, "a@localhost", "the e-mail address is not valid"},
      {"blank inside", WalletLoginType::Email, "a b@example.org",
       "the e-mail address is not valid"},
      {"empty local part", WalletLoginType::Email, "@example.org",
       "the e-mail address is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto answer = Login(c.kind, c.account);
    EXPECT_FALSE(answer.isSuccess);
    const auto error = PlarixApi::ParseRecord<WalletCallError>(answer.data);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Message, c.message);
  }
  // Checked after the whole table, so a single refused row that left an entry behind would show
  // here.
  EXPECT_TRUE(store_->values.empty()) << "a refused login makes no account";
}

TEST_F(WalletLoginTest, WrapperLogsInThroughOurSdkAndKeepsTheLogin) {
  engine::LogCapture log;
  std::shared_ptr<WalletResult> got;
  bool called = false;
  WalletSDK::Instance()->Login(WalletLoginType::Email, "keeper@example.org",
                               [&](std::shared_ptr<WalletResult> r) {
                                 got = r;
                                 called = true;
                               });
  ASSERT_TRUE(StepUntil([&] { return called; }, 20));
  ASSERT_NE(got, nullptr);
  // Unlike a login made directly on wallet_, one made through WalletSDK must leave an entry under
  // saveKey.
  const auto stored = store_->Get(WalletSDK::saveKey);
  ASSERT_TRUE(stored);
  // A log text with just the token or just the key would not match the whole stored record, so
  // each of them is also looked for by itself.
  EXPECT_FALSE(log.Contains(*stored));
  EXPECT_FALSE(log.Contains(got->token));
  EXPECT_FALSE(log.Contains(StoredKeyHex()));
}

}  // namespace
