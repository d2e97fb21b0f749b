// The whole headless `--autoplay` flow, from the login screen to the login screen again, against
// the reference backend in this process and a local chain (started here on 127.0.0.1, a free
// port): each iteration a fresh account logs in, claims the free NFT (minted on the chain),
// pages the guide, starts and plays a ranked run, goes through the result screen, Back, the
// tour of the menu's screens (a shop purchase paid on the chain, the ranking, the sign-in, the
// records, a withdrawal), settings and sign-out.
//
// The time reported is the flow without the run itself (the driver's Running stage: the bot
// plays until the runner dies or its time is up) and without the backend's chain work for the
// new account (the free NFT's mint and the starter holdings' transfers with their receipts,
// timed inside the backend). Goal: under 3 s.
// Counters: flow_ms (everything), run_ms, chain_ms, flow_ms_excluding_run (the goal's figure)
// and frames; stage_<name>_ms for where the rest goes.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Boot.h"
#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "devserver/AccountEndpoints.h"
#include "devserver/ChainMinter.h"
#include "devserver/Crypto.h"
#include "devserver/Service.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "screens/bot/Autoplay.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/LocalWallet.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The chain and the backend, shared by the iterations.
struct Backdrop {
  testsupport::TempDir dir;
  std::unique_ptr<wallettest::ChainProcess> chain;
  std::unique_ptr<devserver::Service> service;
  devserver::ServerSettings server;
  std::string rpc;
  int port = 0;
  // Inside the minter, all iterations so far; the backend's thread adds to it.
  std::atomic<int64_t> chainMicros{0};
  std::string error;

  Backdrop() {
    if (!wallettest::ChainProcess::Available()) {
      error = "the local node is missing: run scripts/setup";
      return;
    }
    chain = std::make_unique<wallettest::ChainProcess>(dir.path(), std::vector<std::string>{});
    if (!chain->ok()) {
      error = "the local chain did not start";
      return;
    }
    rpc = chain->contracts()["rpc"];
    server.dbPath = (dir.path() / "server.db").string();
    server.endTokenKeyTest = *devserver::RandomHex(16);
    server.endTokenKeyProduction = *devserver::RandomHex(16);
    server.endTokenIV = *devserver::RandomHex(8);
    server.checkWallClock = false;  // the headless run goes faster than real time
    // As scripts/run has it: the contracts from the deployment, game starts checked on chain.
    server.chainContracts = (dir.path() / "contracts.json").string();
    server.payerUnlocked = true;  // the tour's withdrawal, paid by the node's payer account
    service = std::make_unique<devserver::Service>(server);
    if (!service->Open(true, error)) return;
    // The dev node's own deployer account mints; the time spent in it is the chain's.
    devserver::ChainMinterSettings cs;
    cs.rpc = rpc;
    cs.unlocked = true;
    auto minter = devserver::MakeChainMinter(cs);
    if (!minter) {
      error = "no minter for the local chain";
      return;
    }
    devserver::AccountSettings account;
    account.minter = [this, mint = *minter](const std::string& wallet,
                                            const std::string& collection, const std::string& level,
                                            std::string& why) {
      const auto start = Clock::now();
      auto minted = mint(wallet, collection, level, why);
      chainMicros +=
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      return minted;
    };
    // The new wallet's starter VRT, QPL and QPLC, which the tour's shop pays with.
    auto funder = devserver::MakeStarterFunder(cs, devserver::StarterHoldings{});
    if (!funder) {
      error = "no funder for the local chain";
      return;
    }
    account.funder = [this, fund = *funder](const std::string& wallet,
                                            const devserver::ChainDeployment& contracts,
                                            std::string& why) {
      const auto start = Clock::now();
      const bool funded = fund(wallet, contracts, why);
      chainMicros +=
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      return funded;
    };
    devserver::SetAccountSettings(*service, account);
    auto started = service->Start(0);
    if (!started) {
      error = "the backend did not start";
      return;
    }
    port = *started;
    // Its Stop() misses a stop that comes before it listens: one answer first.
    if (!httplib::Client("127.0.0.1", port).Get("/links/community")) error = "no backend answer";
  }
  ~Backdrop() {
    if (service) devserver::ForgetAccountSettings(*service);
    service.reset();
    chain.reset();
  }
};

struct Outcome {
  bool ok = false;
  std::string summary;
  double flowMs = 0;
  int64_t frames = 0;
  std::map<std::string, double> stages;
};

// One drive, as `endless --autoplay --headless` runs it.
Outcome Drive(Backdrop& b, const std::string& email) {
  using PlarixApi::Plarix;
  BuildSettings& settings = BuildSettings::Current();
  settings = BuildSettings{};
  settings.IsTest = true;
  settings.TestServerAddress = "http://127.0.0.1:" + std::to_string(b.port) + "/bogsprint/v1";
  settings.EndTokenKeyTest = b.server.endTokenKeyTest;
  settings.EndTokenKeyProduction = b.server.endTokenKeyProduction;
  settings.EndTokenIV = b.server.endTokenIV;
  settings.WalletRpcAddress = b.rpc;
  // What a fresh process starts with.
  Plarix::VRTAddress.reset();
  Plarix::KLNAddress.clear();
  Plarix::QPLAddress.clear();
  Plarix::QPLCAddress.clear();
  Plarix::MurboConfigListResultDatas.clear();

  Outcome out;
  engine::LogCapture quiet;  // the drive's lines stay out of the figures' output
  engine::Services services = engine::Services::InMemory(ENDLESS_RESOURCES_DIR);
  services.platform = settings.platform;
  {
    engine::World world(&services);
    world.SetFixedStep(1.0f / 60.0f);
    wallet::sdk::LocalWallet::Install();
    RegisterAllComponents();
    if (!world.LoadScene("AppInit")) return out;
    AutoplayOptions options;
    options.email = email;
    AutoplayDriver driver(world, dynamic_cast<engine::ScriptedInput&>(*services.input), options);
    const auto start = Clock::now();
    // Bounded: every stage of the driver has its own frame budget as well.
    for (int64_t frame = 0; frame < 200000 && !driver.done(); ++frame) {
      driver.BeforeFrame();
      world.Step(1.0f / 60.0f);
      ++out.frames;
    }
    out.flowMs = Ms(Clock::now() - start);
    driver.BeforeFrame();  // closes the last stage's clock
    out.ok = driver.ok();
    out.summary = driver.Summary();
    for (const auto& [stage, seconds] : driver.StageSeconds()) out.stages[stage] = seconds * 1000;
  }
  WalletSDK::SetCore(nullptr);
  return out;
}

void BM_AutoplayFlowExcludingTheRun(benchmark::State& state) {
  Backdrop b;
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  const BuildSettings saved = BuildSettings::Current();
  int n = 0;
  double flow = 0, run = 0, chain = 0, excluding = 0, frames = 0;
  std::map<std::string, double> stages;
  for (auto _ : state) {
    const int64_t chainBefore = b.chainMicros;
    Outcome o = Drive(b, "bench" + std::to_string(n) + "@example.org");
    // Only a whole flow counts: every step done and the free NFT minted on the chain.
    const auto summary = nlohmann::json::parse(o.summary, nullptr, false);
    bool whole = o.ok && summary.value("claim", "") == "claimed";
    const nlohmann::json steps = summary.value("steps", nlohmann::json::object());
    for (const auto& [step, done] : steps.items()) whole = whole && done == true;
    if (!whole) {
      state.SkipWithError(("the drive did not go through: " + o.summary).c_str());
      break;
    }
    const double runMs = o.stages["Running"];
    const double chainMs = double(b.chainMicros - chainBefore) / 1000;
    const double rest = o.flowMs - runMs - chainMs;
    state.SetIterationTime(rest / 1000);
    ++n;
    flow += o.flowMs;
    run += runMs;
    chain += chainMs;
    excluding += rest;
    frames += double(o.frames);
    for (const auto& [stage, ms] : o.stages) stages[stage] += ms;
  }
  BuildSettings::Current() = saved;
  if (n == 0) return;
  state.counters["flow_ms"] = flow / n;
  state.counters["run_ms"] = run / n;
  state.counters["chain_ms"] = chain / n;
  state.counters["flow_ms_excluding_run"] = excluding / n;
  state.counters["frames"] = frames / n;
  for (const auto& [stage, ms] : stages) state.counters["stage_" + stage + "_ms"] = ms / n;
}
BENCHMARK(BM_AutoplayFlowExcludingTheRun)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
