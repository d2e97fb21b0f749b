#pragma once
// The screens against the reference backend on loopback and a double of the wallet SDK: a
// headless world over the game's own resources, an in-memory secure store, and a finger that
// presses the screens' buttons where they are drawn.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/AES.h"
#include "backend/Plarix.h"
#include "backend/PlarixNet.h"
#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "devserver/Service.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/physics/Physics.h"
#include "engine/sdl/FrontEnd.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Register.h"
#include "run/Register.h"
#include "screens/Register.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/WalletFixture.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

namespace screentest {

// Answers each wallet operation one frame later, as the real SDK does over the network.
class FakeWallet : public WalletCore {
 public:
  WalletCallResult login;  // set by the fixture to a login the backend accepts
  WalletCallResult logout = WalletCallResult::Ok("");
  std::string holdings;  // NFTsResult JSON; empty: the query fails
  int loginFrames = 1;   // a social login waits for the player in the SDK's own window
  int logoutFrames = 1;
  int logins = 0;
  int holdingQueries = 0;
  std::vector<std::optional<std::string>> accounts;  // what each login was given
  bool socialLogins = true;                          // the four social kinds work here
  std::function<bool(const std::string&)> accepts;   // the e-mail rule; none: any text

  bool LoginAvailable(WalletLoginType kind) const override {
    return socialLogins || kind == WalletLoginType::Email;
  }
  bool AcceptsAccount(WalletLoginType, const std::string& account) const override {
    return !accepts || accepts(account);
  }

  void InitCore(const WalletChain&, WalletEnvironment) override {}
  void InitConnection(const WalletChain&, const WalletDAppMetadata&,
                      const std::optional<std::string>&, WalletEnvironment) override {}
  void SetScreenSettings(const WalletScreenSettings&) override {}
  engine::Routine SocialLogin(WalletLoginType, std::optional<std::string> account,
                              Done done) override {
    ++logins;
    accounts.push_back(account);
    return Later(login, std::move(done), loginFrames);
  }
  engine::Routine Logout(Done done) override {
    return Later(logout, std::move(done), logoutFrames);
  }
  std::string CurrentAddress() override { return address; }
  engine::Routine TokensAndNFTs(std::string, std::vector<std::string>, Done done) override {
    ++holdingQueries;
    return Later(
        holdings.empty() ? WalletCallResult::Fail("no node") : WalletCallResult::Ok(holdings),
        std::move(done));
  }
  engine::Routine Erc20TransferData(std::string, std::string, BigNumber, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine Erc721TransferData(std::string, std::string, std::string, std::string,
                                     Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine EstimateGas(std::string, std::string, std::string, std::string,
                              Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine SuggestedGasFees(Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine SignAndSend(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine TransactionsOf(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  engine::Routine ServiceTransactions(std::string, Done done) override {
    return Later(WalletCallResult::Fail("unused"), std::move(done));
  }
  void OpenWalletHome(int) override { ++walletHomes; }
  void OpenTokenSend(std::string, std::string, std::string) override {}
  void OpenTokenRecords(std::string) override {}

  std::string address;
  int walletHomes = 0;

 private:
  static engine::Routine Later(WalletCallResult r, Done done, int frames = 1) {
    for (int i = 0; i < frames; ++i) co_await engine::NextFrame{};
    done(std::move(r));
  }
};

class ScreensWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = BuildSettings::Current();
    ASSERT_TRUE(dir_.ok());
    engine::RegisterPhysicsComponents();
    engine::ui::RegisterUiComponents();
    RegisterCoreComponents();
    RegisterRunComponents();
    RegisterScreenComponents();

    devserver::ServerSettings s;
    s.dbPath = (dir_.path() / "server.db").string();
    s.endTokenKeyTest = *devserver::RandomHex(16);
    s.endTokenKeyProduction = *devserver::RandomHex(16);
    s.endTokenIV = *devserver::RandomHex(8);
    ConfigureServer(s);
    service_ = std::make_unique<devserver::Service>(s, [this] {
      const std::int64_t fixed = serverNowMs_.load();
      return fixed != 0 ? fixed : devserver::Service::SystemNowMs();
    });
    std::string error;
    ASSERT_TRUE(service_->Open(true, error)) << error;
    auto port = service_->Start(0);
    ASSERT_TRUE(port);
    port_ = *port;
    // The service's Stop() waits for its listening thread, which misses a stop that comes
    // before it listens: one answer first proves it listens.
    ASSERT_TRUE(httplib::Client("127.0.0.1", port_).Get("/links/community"));
    auto& settings = BuildSettings::Current();
    settings.IsTest = true;
    settings.TestServerAddress = "http://127.0.0.1:" + std::to_string(port_) + "/bogsprint/v1";
    settings.EndTokenKeyTest = s.endTokenKeyTest;
    settings.EndTokenKeyProduction = s.endTokenKeyProduction;
    settings.EndTokenIV = s.endTokenIV;

    services_ = std::make_unique<engine::Services>(
        engine::Services::Headless(dir_.path() / "client", ENDLESS_RESOURCES_DIR));
    auto memory = std::make_unique<wallettest::MemoryStore>();
    store_ = memory.get();
    services_->secureStorage = std::move(memory);
    services_->screenWidth = 1080;
    services_->screenHeight = 1920;
    if (Offscreen()) {
      // Phone size, drawn for real: the renderer and the screen size come from the front end.
      front_ = engine::sdl::FrontEnd::OpenOffscreen(540, 960);
      ASSERT_TRUE(front_);
      front_->Install(*services_);
    }
    world_ = std::make_unique<engine::World>(services_.get());
    world_->SetFixedStep(1.0f / 60.0f);
    ClearProcessState();

    key_ = *devserver::FromHex(*devserver::RandomHex(32));
    wallet_ = std::make_shared<FakeWallet>();
    wallet_->address = *devserver::AddressOfKey(key_);
    wallet_->login = WalletCallResult::Ok(LoginJson("player-1"));
    WalletSDK::SetCore(wallet_);
  }

  void TearDown() override {
    world_.reset();
    services_.reset();
    front_.reset();
    WalletSDK::SetCore(nullptr);
    service_.reset();
    BuildSettings::Current() = saved_;
    ClearProcessState();
  }

  static void ClearProcessState() {
    using PlarixApi::Plarix;
    Plarix::VRTAddress.reset();
    Plarix::KLNAddress.clear();
    Plarix::QPLAddress.clear();
    Plarix::QPLCAddress.clear();
    Plarix::MurboConfigListResultDatas.clear();
  }

  // A wallet login the backend accepts: its token is signed by this player's key.
  std::string LoginJson(const std::string& uuid) {
    loginToken_ =
        *devserver::MakeLoginToken(key_, "bsc-testnet", uuid, devserver::Service::SystemNowMs());
    return R"({"uuid":")" + uuid + R"(","token":")" + loginToken_ +
           R"(","wallets":[{"chain_name":"evm_chain","public_address":")" + wallet_->address +
           R"("}]})";
  }

  bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
    return testsupport::StepUntil(*world_, done, maxFrames);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world_->Step(1.0f / 60.0f);
  }

  engine::ScriptedInput& finger() {
    return dynamic_cast<engine::ScriptedInput&>(*services_->input);
  }

  // Presses and releases the finger on the middle of `target` as drawn; false when it is not
  // on screen or something else lies on top of it there.
  bool Tap(engine::GameObject* target) {
    if (!target || !target->activeInHierarchy()) return false;
    auto frame = engine::ui::FrameOf(*target);
    if (!frame) return false;
    const engine::Vec2 at{frame->rect.x + frame->rect.width / 2,
                          frame->rect.y + frame->rect.height / 2};
    engine::GameObject* top = engine::ui::RaycastTop(*world_, at);
    bool inside = false;
    for (engine::GameObject* o = top; o && !inside; o = o->parent()) inside = o == target;
    if (!inside) {
      ADD_FAILURE() << target->name() << " is covered by " << (top ? top->name() : "nothing");
      return false;
    }
    finger().Press(at);
    Frames(1);
    finger().Release();
    Frames(1);
    return true;
  }
  template <class T>
  bool Tap(const engine::Ref<T>& part) {
    T* p = part.Get();
    return p && Tap(&p->gameObject());
  }

  // A manager with no screens, as the run scene has.
  UIRoot* Manager() {
    auto* obj = engine::GameObject::Create("UIRoot");
    obj->AddComponent<engine::ui::Canvas>()->sortingOrder = UIRoot::kSortingOrder;
    obj->AddComponent<engine::ui::RectTransform>();
    return obj->AddComponent<UIRoot>();
  }

  // Logs the player in with the wallet and the backend, as the login screen does.
  void LogIn() {
    bool walletDone = false;
    WalletSDK::Instance()->Login(WalletLoginType::Email, "p@example.org",
                                 [&](std::shared_ptr<WalletResult> r) {
                                   ASSERT_TRUE(r);
                                   walletDone = true;
                                 });
    ASSERT_TRUE(StepUntil([&] { return walletDone; }));
    std::optional<int> state;
    PlarixApi::Plarix::Instance()->RegisterOrLogin(*WalletSDK::Instance()->WalletRe(),
                                                   [&](int s) { state = s; });
    ASSERT_TRUE(StepUntil([&] { return state.has_value(); }));
    ASSERT_EQ(*state, PlarixApi::Plarix::kLoggedIn);
  }

  // One request through the client; the parsed answer (nullptr: none).
  template <class Rq>
  std::shared_ptr<typename Rq::Result> Send(const Rq& rq) {
    bool called = false;
    std::shared_ptr<typename Rq::Result> out;
    PlarixApi::Plarix::Instance()->Rquest<typename Rq::Result>(
        rq, [&](std::shared_ptr<typename Rq::Result> r) {
          called = true;
          out = std::move(r);
        });
    EXPECT_TRUE(StepUntil([&] { return called; }));
    return out;
  }

  // Books a ranked run of the logged-in player in the running season through the client, as the
  // game reports one: a start with an NFT of the collection, then the enciphered end report.
  // The run lasts 2 s (the service's clock sees no more), covering `distance` (at most ~160)
  // with no pick-ups and no bonus; its total score is `distance`. False when either is refused.
  bool BookRun(std::int64_t distance) {
    auto season = Send(PlarixApi::SeasonCurrentRquest{});
    if (!PlarixApi::Plarix::isSuccess(season)) return false;
    PlarixApi::GameStartRquest start;
    start.data.seasonId = std::to_string(season->data.id);
    start.data.wallet = wallet_->address;
    start.data.murboAddress = "7";
    start.data.token = loginToken_;
    start.data.contractAddress =
        ServerText("SELECT address FROM contract_addresses WHERE symbol = 'KLN'");
    auto game = Send(start);
    if (!PlarixApi::Plarix::isSuccess(game)) return false;
    PlarixApi::GameEndRquestData run;
    run.seasonId = start.data.seasonId;
    run.gameToken = game->data;
    run.runTime = 2000;
    run.distance = distance;
    run.distanceScore = distance;
    run.totalScore = distance;
    PlarixApi::GameEndRquest end;
    end.endToken = PlarixApi::AES::AESEncrypt(PlarixApi::WriteJson(run)).value_or("");
    return PlarixApi::Plarix::isSuccess(Send(end));
  }

  std::string ServerText(const std::string& sql) {
    return service_->WithDb([&](devserver::Db& db) {
      devserver::Stmt s(db, sql);
      return s.Step() ? s.Text(0) : std::string("<none>");
    });
  }
  void ServerExec(const std::string& sql) {
    service_->WithDb([&](devserver::Db& db) {
      devserver::Stmt s(db, sql);
      s.Run();
      return 0;
    });
  }

  virtual bool Offscreen() const { return false; }
  // Settings of the service beyond the fixture's own (a chain, the background work).
  virtual void ConfigureServer(devserver::ServerSettings&) {}

  // The service's clock: the system's while 0, else this fixed time (ms since 1970 UTC).
  std::atomic<std::int64_t> serverNowMs_{0};

  testsupport::TempDir dir_;
  std::unique_ptr<engine::sdl::FrontEnd> front_;
  std::unique_ptr<devserver::Service> service_;
  int port_ = 0;
  std::unique_ptr<engine::Services> services_;
  std::unique_ptr<engine::World> world_;
  wallettest::MemoryStore* store_ = nullptr;
  std::shared_ptr<FakeWallet> wallet_;
  std::string key_;
  std::string loginToken_;
  BuildSettings saved_;
};

}  // namespace screentest
