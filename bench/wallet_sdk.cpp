// Wallet SDK: signing and serialising one token transfer, and reading the holdings of 50 NFTs
// from a local node (started here on 127.0.0.1, a free port; dominated by round trips).
#include <benchmark/benchmark.h>

#include <random>

#include "engine/Object.h"
#include "engine/Services.h"
#include "tests/support/FrameLoop.h"
#include "tests/support/TempDir.h"
#include "tests/wallet/ChainProcess.h"
#include "tests/wallet/MemoryStore.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/LocalWallet.h"
#include "wallet/sdk/Transaction.h"

namespace {

using namespace wallet::sdk;

void BM_SignAndSerialiseTransfer(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::string key;
  // Draws 32 bytes until AddressOfKey accepts them as a private key; the fixed seed gives the same
  // key on each run.
  do {
    key.assign(32, '\0');
    for (auto& c : key) c = char(rng() & 0xff);
  } while (!AddressOfKey(key));
  LegacyTransaction tx;
  tx.gasPrice = 5'000'000'000;
  tx.gasLimit = 60'000;
  // The transaction takes raw bytes, here a 20-byte address and call data turned back from hex,
  // while Transfer takes its address as hex text.
  tx.to = std::string(20, '\x11');
  tx.data = *FromHex(*wallet::sdk::abi::Transfer("0x2222222222222222222222222222222222222222",
                                                 BigInt("12500000000000000000")));
  tx.chainId = 97;
  for (auto _ : state) {
    // A new nonce changes the signed content, so successive iterations do not sign the same
    // transaction.
    ++tx.nonce;
    auto raw = SignLegacy(tx, key);
    benchmark::DoNotOptimize(raw);
  }
}
BENCHMARK(BM_SignAndSerialiseTransfer)->Unit(benchmark::kMicrosecond);

struct Routines : engine::Component {};

// Login comes first because the chain is started, and the NFTs minted, for the wallet's own
// address. Only the query loop is timed.
void BM_HoldingsOf50Nfts(benchmark::State& state) {
  if (!wallettest::ChainProcess::Available()) {
    state.SkipWithError("the local node is missing: run scripts/setup");
    return;
  }
  testsupport::TempDir dir;
  engine::Services services = engine::Services::Headless(dir.path());
  services.secureStorage = std::make_unique<wallettest::MemoryStore>();
  engine::World world(&services);
  world.SetFixedStep(1.0f / 60.0f);
  auto* host = engine::GameObject::Create("host")->AddComponent<Routines>();
  LocalWallet wallet;
  WalletCallResult out;
  bool done = false;
  // Turns a callback-style wallet call into a blocking one: a routine on the host starts it, and
  // the world is stepped until the callback has stored the result in out and set done. The flag is
  // shared between calls, so it is cleared first.
  auto run = [&](auto start) {
    done = false;
    // Everything is passed as a parameter because the coroutine frame keeps its parameters,
    // whereas captures would die with the temporary lambda object while the routine is still
    // suspended.
    host->StartRoutine([](decltype(start) s, WalletCallResult& o, bool& d) -> engine::Routine {
      co_await s([&](WalletCallResult r) {
        o = std::move(r);
        d = true;
      });
    }(start, out, done));
    return testsupport::StepUntil(
        world, [&] { return done; }, 100000);
  };
  run([&](WalletCore::Done d) {
    return wallet.SocialLogin(WalletLoginType::Email, "bench@example.org", d);
  });
  const std::string owner = wallet.CurrentAddress();
  wallettest::ChainProcess chain(dir.path(), {owner});
  if (!chain.ok()) {
    state.SkipWithError("the local chain did not start");
    return;
  }
  // The chain minted two; 48 more make 50.
  std::string mint = "node '" + (wallettest::ChainProcess::Root() / "devchain/chain.mjs").string() +
                     "' mint --contracts '" + (dir.path() / "contracts.json").string() + "' --to " +
                     owner;
  for (int i = 0; i < 48; ++i) mint += " --kln epic";
  if (std::system(mint.c_str()) != 0) {
    state.SkipWithError("minting failed");
    return;
  }
  WalletChain test;
  test.chainId = 97;
  wallet.InitCore(test, WalletEnvironment::Production);
  // The rpc address comes from the chain just started, which points the wallet at the local node.
  wallet.InitConnection(test, {}, chain.contracts()["rpc"].get<std::string>(),
                        WalletEnvironment::Development);
  const std::vector<std::string> tokens = {chain.contracts()["VRT"], chain.contracts()["KLN"][0]};
  std::size_t nfts = 0;
  for (auto _ : state) {
    // The result in out is read only after run succeeds; until then it may still hold the previous
    // call's.
    if (!run([&](WalletCore::Done d) { return wallet.TokensAndNFTs(owner, tokens, d); }) ||
        !out.isSuccess) {
      state.SkipWithError("the holdings query failed");
      return;
    }
    nfts = nlohmann::json::parse(out.data)["result"]["nfts"].size();
  }
  state.counters["nfts"] = double(nfts);
}
// Wall time is used because the node works in another process, whose CPU time would not be counted
// here.
BENCHMARK(BM_HoldingsOf50Nfts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
