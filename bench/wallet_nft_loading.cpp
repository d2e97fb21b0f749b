// The frames while the holdings of 50 NFTs load, as the pre-run check loads them: the holdings
// through our wallet SDK (metadata of 256 KB each from a metadata host), then every NFT's
// picture, 1024x1024, through loadImage. The node and the hosts are a scripted node on 127.0.0.1
// (tests/wallet/ScriptedNode.h). The frame loop runs at 60 frames a second and each frame is
// timed; the goal is no frame over 50 ms.
//
// Arg 0: the desktop's job runner (worker threads). Arg 1: the frame runner with a 4 ms budget,
// what a browser build without threads gets; a job is not cut, so one picture's decoding still
// lands in one frame there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "backend/Plarix.h"
#include "backend/PlarixUtility.h"
#include "core/BuildSettings.h"
#include "engine/Jobs.h"
#include "engine/Object.h"
#include "engine/Services.h"
#include "engine/platform/CurlHttp.h"
#include "tests/support/Png.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/MemoryStore.h"
#include "tests/wallet/ScriptedNode.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/LocalWallet.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kNfts = 50;
constexpr int kSide = 1024;

struct Host : engine::Component {};

// Metadata just under the cap: a level, a picture and a long description.
std::string Metadata(int i, const std::string& picture) {
  json m = {{"name", "Runner #" + std::to_string(i)},
            {"image", picture},
            {"attributes", {{{"trait_type", "level"}, {"value", i % 2 ? "rare" : "epic"}}}}};
  const std::size_t room = wallet::sdk::kMaxMetadataBytes - m.dump().size() - 64;
  m["description"] = std::string(room, 'a' + i % 26);
  return m.dump();
}

// A picture that compresses like a photograph does not: seeded noise over a gradient.
std::string Picture() {
  std::mt19937 rng(7);
  return testsupport::RgbaPng(kSide, kSide, [&](int x, int y) -> uint32_t {
    const uint32_t noise = rng() & 0x3f3f3f00u;
    return ((uint32_t(x * 255 / kSide) << 24) | (uint32_t(y * 255 / kSide) << 16)) + noise + 0xff;
  });
}

void BM_FramesWhile50NftsLoad(benchmark::State& state) {
  engine::LogCapture quiet;
  wallettest::ScriptedNode node;
  if (!node.ok()) {
    state.SkipWithError("no loopback server");
    return;
  }
  static const std::string picture = Picture();
  node.Configure([&](wallettest::ScriptedNode::Script& s) {
    // One picture file for all (each NFT still downloads and decodes its own copy).
    s.files["/runner.png"].body = picture;
    s.files["/runner.png"].contentType = "image/png";
    for (int i = 0; i < kNfts; ++i) {
      const std::string meta = "/meta/" + std::to_string(i) + ".json";
      s.tokenUris.push_back(node.Url(meta));
      s.files[meta].body = Metadata(i, node.Url("/runner.png"));
    }
  });

  testsupport::TempDir dir;
  engine::Services services = engine::Services::Headless(dir.path());
  services.secureStorage = std::make_unique<wallettest::MemoryStore>();
  if (state.range(0) == 0)
    services.jobs = engine::MakeJobRunner();
  else
    services.jobs = std::make_unique<engine::FrameJobRunner>(std::chrono::milliseconds(4));
  engine::World world(&services);
  world.SetFixedStep(1.0f / 60.0f);
  auto* host = engine::GameObject::Create("host")->AddComponent<Host>();
  auto& settings = BuildSettings::Current();
  settings.IsTest = true;
  settings.WalletRpcAddress = node.rpc();
  auto wallet = wallet::sdk::LocalWallet::Install();
  WalletSDK::Instance()->Init();
  bool loggedIn = false;
  WalletSDK::Instance()->Login(WalletLoginType::Email, "bench.player@example.org",
                               [&](std::shared_ptr<WalletResult> r) { loggedIn = r != nullptr; });
  auto* curl = dynamic_cast<engine::CurlHttpClient*>(services.http.get());
  for (int i = 0; i < 600 && !loggedIn; ++i) {
    curl->WaitForActivity(10);
    world.Step(1.0f / 60.0f);
  }
  if (!loggedIn) {
    state.SkipWithError("the wallet login failed");
    return;
  }
  std::vector<std::string> contracts;
  node.Configure([&](wallettest::ScriptedNode::Script& s) { contracts = {s.collection}; });
  PlarixApi::Plarix::KLNAddress = contracts;

  double worstMs = 0, loadMs = 0;
  int frames = 0, nfts = 0, pictures = 0, sharp = 0;
  for (auto _ : state) {
    nfts = pictures = 0;
    bool listed = false, failed = false;
    const auto start = Clock::now();
    WalletSDK::Instance()->GetTokensAndNFTs([&](std::shared_ptr<NFTsResult> r) {
      listed = true;
      failed = !r;
      if (!r) return;
      for (const auto& n : r->result.nfts) {
        if (!n.data.attributes.empty()) ++nfts;
        host->StartRoutine(PlarixApi::PlarixUtility::loadImage(n.image, [&](engine::Sprite s) {
          if (!s) return;
          ++pictures;
          sharp = std::max(sharp, std::max(s->width, s->height));
        }));
      }
    });
    // 60 frames a second, each one timed; bounded at two minutes.
    auto next = Clock::now();
    for (int i = 0; i < 60 * 120 && !(listed && (failed || pictures == kNfts)); ++i) {
      const auto t0 = Clock::now();
      world.Step(1.0f / 60.0f);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      worstMs = std::max(worstMs, ms);
      ++frames;
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    loadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (failed || pictures != kNfts) {
      state.SkipWithError("the holdings or a picture did not load");
      break;
    }
  }
  state.counters["max_frame_ms"] = worstMs;
  state.counters["frames"] = frames;
  state.counters["load_ms"] = loadMs;
  state.counters["nfts_with_level"] = nfts;
  state.counters["pictures"] = pictures;
  state.counters["picture_side"] = sharp;
  state.counters["picture_file_KB"] = double(picture.size()) / 1024;
  WalletSDK::SetCore(nullptr);
  PlarixApi::Plarix::KLNAddress.clear();
}
BENCHMARK(BM_FramesWhile50NftsLoad)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
