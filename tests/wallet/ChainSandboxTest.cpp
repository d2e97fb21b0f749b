// The ranked sandbox that scripts/run opens, against a local chain and a backend that checks it:
// the chain mints the throwaway wallet a character, the game starts with it and the bot's run is
// accepted with that character's bonus.
#include <gtest/gtest.h>

#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "devserver/ChainClient.h"
#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/platform/CurlHttp.h"
#include "run/EndlessGameResultUI.h"
#include "run/Register.h"
#include "run/bot/Sandbox.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"
#include "ui/UIRoot.h"

namespace {

using namespace PlarixApi;

// Plays one bot game from end to end in a single process: a local chain, a backend that reads its
// deployment file, and a headless client world stepped by hand. The order matters: the chain
// writes the contract file before the backend opens, and the backend's port and end-token keys
// reach the shared BuildSettings before the session is created. The session then goes from running
// to run ended to over. Its result is checked against the backend's database and the chain's own
// ownership record.
TEST(ChainSandbox, TheRankedBotRunPlaysWithACharacterTheChainMintedToIt) {
  if (!wallettest::ChainProcess::Available())
    GTEST_SKIP() << "the local node is missing: run scripts/setup (npm ci installs it)";
  testsupport::TempDir dir;
  ASSERT_TRUE(dir.ok());
  wallettest::ChainProcess chain(dir.path(), {});
  ASSERT_TRUE(chain.ok()) << "the local chain did not start:\n" << chain.log();

  devserver::ServerSettings s;
  s.dbPath = (dir.path() / "server.db").string();
  // The client's settings get the same three values below, because the end report is encrypted on
  // one side and read on the other.
  s.endTokenKeyTest = *devserver::RandomHex(16);
  s.endTokenKeyProduction = *devserver::RandomHex(16);
  s.endTokenIV = *devserver::RandomHex(8);
  s.checkWallClock = false;  // the bot's run goes faster than real time
  s.chainContracts = (dir.path() / "contracts.json").string();
  devserver::Service service(s);
  std::string error;
  ASSERT_TRUE(service.Open(true, error)) << error;
  const auto port = service.Start(0);
  ASSERT_TRUE(port);

  const BuildSettings saved = BuildSettings::Current();
  auto& settings = BuildSettings::Current();
  settings.IsTest = true;
  settings.TestServerAddress = "http://127.0.0.1:" + std::to_string(*port) + "/bogsprint/v1";
  settings.EndTokenKeyTest = s.endTokenKeyTest;
  settings.EndTokenKeyProduction = s.endTokenKeyProduction;
  settings.EndTokenIV = s.endTokenIV;
  settings.WalletRpcAddress = chain.contracts()["rpc"];

  RegisterRunSceneComponents();
  engine::LogCapture log;
  {
    // This block destroys the session and world while the backend and chain, declared outside it,
    // are still up.
    engine::Services services = engine::Services::Headless(dir.path() / "client");
    engine::World world(&services);
    world.SetFixedStep(1.0f / 60);
    SandboxOptions o;
    o.seed = 7;
    o.bot = true;
    o.ranked = true;
    SandboxSession session(world, o);
    ASSERT_TRUE(session.ok());
    auto* curl = dynamic_cast<engine::CurlHttpClient*>(services.http.get());
    // The condition is asked before each frame and once more after the last, so one met by the
    // final frame still counts.
    auto framesUntil = [&](const std::function<bool()>& done, int maxFrames) {
      for (int i = 0; i < maxFrames && !done(); ++i) {
        // Simulated frames pass faster than requests; without this wait the frame limit could run
        // out before an answer arrives.
        if (curl && curl->inFlight() > 0) curl->WaitForActivity(10);
        session.BeforeFrame();
        world.Step(1.0f / 60);
        session.AfterFrame();
      }
      return done();
    };
    // Stopping on over() too makes a failed start show at once instead of after 1200 frames.
    ASSERT_TRUE(framesUntil([&] { return session.running() || session.over(); }, 1200))
        << session.Result().error;
    ASSERT_TRUE(session.running()) << session.Result().error;
    // 20 * 60 frames are 20 simulated seconds; a run still going then is ended by hand on the next
    // line.
    framesUntil([&] { return session.runEnded(); }, 20 * 60);
    if (!session.runEnded()) session.EndRun();
    ASSERT_TRUE(framesUntil([&] { return session.over(); }, 1200));
    const SandboxResult r = session.Result();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.code, "0");
    EXPECT_EQ(r.screen, "result");
    // The minted character is a dash: +50% from the backend's configuration.
    auto* result = UIRoot::Instance()->FindUI<EndlessGameResultUI>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->MarkUpText->text, "+50%");

    // The game was started with a token the sandbox's wallet owns on the chain.
    const std::string tokenId = service.WithDb([](devserver::Db& db) {
      devserver::Stmt q(db, "SELECT nft_token_id FROM games");
      return q.Step() ? q.Text(0) : std::string();
    });
    // Asks the chain directly, so the backend's own ownership check is not taken as proof.
    const auto owner = devserver::ChainClient(chain.contracts()["rpc"])
                           .OwnerOf(chain.contracts()["KLN"][0], tokenId);
    ASSERT_TRUE(owner.answered) << owner.error;
    EXPECT_EQ(owner.owner, session.wallet());
    EXPECT_NE(tokenId, "1") << "token 1 is the dev account's";
  }
  EXPECT_TRUE(log.Contains("ranked sandbox: the chain minted KLN"));
  BuildSettings::Current() = saved;
  Plarix::MurboConfigListResultDatas.clear();
}

}  // namespace
