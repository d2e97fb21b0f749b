#pragma once
// A wallet world on a real local chain, one chain per test suite (starting a node and deploying
// takes seconds). The player's account is made first, by an e-mail login, so that the chain can
// fund it and mint to it at start; each test gets that account back in its store and is logged
// in with WalletSDK through our SDK. Skipped where the node is not installed.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BuildSettings.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"
#include "tests/wallet/MemoryStore.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/LocalWallet.h"

namespace wallettest {

// `Email` is the player's login; a suite's own statics come with its own instantiation.
template <const char* Email>
class ChainWorld : public WalletWorld {
 protected:
  static void SetUpTestSuite() {
    if (!ChainProcess::Available()) return;
    chainDir_ = std::make_unique<testsupport::TempDir>();
    engine::Services services = engine::Services::Headless(chainDir_->path());
    auto memory = std::make_unique<MemoryStore>();
    auto* store = memory.get();
    services.secureStorage = std::move(memory);
    {
      engine::World world(&services);
      wallet::sdk::LocalWallet wallet;
      struct Host : engine::Component {};
      bool done = false;
      WalletCallResult out;
      engine::GameObject::Create("host")->AddComponent<Host>()->StartRoutine(
          [](wallet::sdk::LocalWallet& w, WalletCallResult& o, bool& d) -> engine::Routine {
            co_await w.SocialLogin(WalletLoginType::Email, Email, [&](WalletCallResult r) {
              o = r;
              d = true;
            });
          }(wallet, out, done));
      ASSERT_TRUE(done && out.isSuccess);
      address_ = wallet.CurrentAddress();
    }
    accounts_ = store->values;
    chain_ = std::make_unique<ChainProcess>(chainDir_->path(), std::vector<std::string>{address_});
  }
  static void TearDownTestSuite() {
    chain_.reset();
    chainDir_.reset();
  }

  // A suite that adds to this checks IsSkipped() and HasFatalFailure() before going on.
  void SetUp() override {
    WalletWorld::SetUp();
    if (!ChainProcess::Available())
      GTEST_SKIP() << "the local node is missing: run scripts/setup (npm ci installs it)";
    ASSERT_TRUE(chain_ && chain_->ok()) << "the local chain did not start:\n"
                                        << (chain_ ? chain_->log() : std::string());
    store_->values = accounts_;
    auto& settings = BuildSettings::Current();
    settings.IsTest = true;
    settings.WalletRpcAddress = chain_->contracts()["rpc"].template get<std::string>();
    wallet_ = wallet::sdk::LocalWallet::Install();
    WalletSDK::Instance()->Init();
    bool called = false;
    WalletSDK::Instance()->Login(WalletLoginType::Email, Email,
                                 [&](std::shared_ptr<WalletResult>) { called = true; });
    ASSERT_TRUE(StepUntil([&] { return called; }));
    ASSERT_NE(WalletSDK::Instance()->WalletRe(), nullptr);
    ASSERT_EQ(WalletSDK::Instance()->WalletRe()->chain()->public_address, address_);
  }
  void TearDown() override {
    WalletSDK::SetCore(nullptr);
    wallet_.reset();
    WalletWorld::TearDown();
  }

  // The logged-in account's holdings as WalletSDK reads them from the chain.
  std::shared_ptr<NFTsResult> Holdings() {
    std::shared_ptr<NFTsResult> got;
    bool called = false;
    WalletSDK::Instance()->GetTokensAndNFTs([&](std::shared_ptr<NFTsResult> r) {
      got = r;
      called = true;
    });
    EXPECT_TRUE(StepUntil([&] { return called; }, 3000));
    return got;
  }

  static inline std::unique_ptr<testsupport::TempDir> chainDir_;
  static inline std::unique_ptr<ChainProcess> chain_;
  static inline std::map<std::string, std::string> accounts_;
  static inline std::string address_;
  std::shared_ptr<wallet::sdk::LocalWallet> wallet_;
};

}  // namespace wallettest
