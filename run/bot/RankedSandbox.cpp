/*
 * Plays ranked runs against the backend as a chain of asynchronous steps, in which each answer's
 * callback starts the next step. The first run goes through login, contract addresses, NFT
 * configuration, the mint coroutine, season and game start, and ends by giving the game its run
 * record. Later runs of the same object are already logged in and begin at the season step,
 * reusing the contract and token id kept in members. A load of the run scene clears the game
 * pointer, so BeginRun has to follow it with the new game before a step can install anything. A
 * step that fails leaves a reason that blocks BeginRun until the notice's OK clears it.
 */
#include "run/bot/RankedSandbox.h"

#include <chrono>
#include <memory>

#include "backend/Plarix.h"
#include "backend/protocol/AssetRecords.h"
#include "core/BuildSettings.h"
#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "run/EndlessGame.h"
#include "run/EndlessGamingUI.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/Rpc.h"

namespace {

using namespace PlarixApi;

// ABI words: "0x" + selector, 32-byte big-endian words.
std::string Selector(std::string_view signature) {
  // The selector is the first 4 of the hash's 32 bytes, so the result is "0x" and 8 hex digits,
  // ready for argument words to be appended.
  const auto h = devserver::Keccak256(signature);
  return "0x" + devserver::ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), 4));
}
std::string Word(std::string hex) {
  // Pads on the left to 64 digits, as numbers and addresses need: "40" becomes 62 zeros and then
  // 40. The input must come without "0x", and one longer than 64 digits is returned as it is.
  return std::string(hex.size() < 64 ? 64 - hex.size() : 0, '0') + hex;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The demo character: an NFT of the first character collection at the "dash" level, whose
// bonus comes from the backend's NFT configuration.
std::shared_ptr<NftData> DemoNft(const std::string& contract, const std::string& tokenId) {
  auto nft = std::make_shared<NftData>();
  nft->address = contract;
  nft->tokenId = tokenId;
  nft->name = "Sandbox runner";
  nft->data.attributes.push_back({"level", "dash", "", "", 0, ""});
  return nft;
}

}  // namespace

RankedSandbox::RankedSandbox(engine::World& world, int32_t propsEach)
    : _world(world), _propsEach(propsEach) {
  // If no random bytes come, the key stays empty; a wallet that could not be derived stays empty
  // too, and BeginRun reports that instead of the constructor.
  if (auto hex = devserver::RandomHex(32)) _key = devserver::FromHex(*hex).value_or("");
  if (auto address = devserver::AddressOfKey(_key)) _wallet = *address;
  // Takes the last 12 characters of the wallet: a 42-character address is cut from index 30, a
  // shorter one is used whole.
  _uuid = "sandbox-" + _wallet.substr(_wallet.size() > 12 ? _wallet.size() - 12 : 0);
  _chain = BuildSettings::Current().IsTest ? "bsc-testnet" : "bsc";
  // The account hook holds its own copy of the address, while the end-answer hook below captures
  // this object. Both hooks are global, so a second sandbox would replace the first one's.
  const std::string wallet = _wallet;
  RunHandOver::CurrentAccount = [wallet] { return wallet; };
  RunHandOver::OnEndAnswer = [this](const RunHandOver::EndAnswer& a) { _answer = a; };
  // Every load of the run scene (Next, Back, a tip's or the notice's reload) is another run.
  _sceneListener = _world.OnSceneLoaded([this](const std::string& scene) {
    if (scene != "EndLess") return;
    // Until BeginRun supplies the new scene's game, late answers find a null pointer here and
    // install nothing.
    _installed = false;
    _game = nullptr;
  });
}

RankedSandbox::~RankedSandbox() {
  *_alive = false;
  // The listener and the end-answer hook capture this object, so they have to be gone before its
  // members are.
  _world.RemoveSceneLoaded(_sceneListener);
  RunHandOver::CurrentAccount = nullptr;
  RunHandOver::OnEndAnswer = nullptr;
}

void RankedSandbox::Fail(std::string why) {
  engine::Log::Error("ranked sandbox: " + why);
  // Moved only after the log line has used the text. The reason must not be empty, because
  // failed() tests just that.
  _failure = std::move(why);
  // In a window the player sees why nothing starts; OK tries again on a fresh run scene, so a
  // backend that is back lets the runs go on.
  if (NormalTipUI* tip = UIRoot::Instance()->Open<NormalTipUI>())
    tip->SetTips(std::string(NormalTipUI::kServerBusy), false, [this, alive = _alive] {
      if (!*alive) return;
      // Cleared before the reload, since BeginRun returns early while a failure stands.
      _failure.clear();
      RunHandOver::ReloadRunScene(false);
    });
}

std::optional<std::string> RankedSandbox::LoginToken() const {
  // Signed anew on each call with the current time; the login and every game start get their own
  // token.
  return devserver::MakeLoginToken(_key, _chain, _uuid, NowMs());
}

void RankedSandbox::BeginRun(EndlessGame* game) {
  _game = game;
  _installed = false;
  _answer.reset();
  if (!game || failed()) return;
  if (_wallet.empty()) return Fail("no throwaway key could be made");
  if (!_loggedIn)
    Login();
  else
    StartSeasonGame();
}

void RankedSandbox::Login() {
  auto token = LoginToken();
  if (!token) return Fail("the login token could not be signed");
  Plarix::Instance()->RegisterOrLogin(_uuid, *token, [this](int outcome) {
    if (outcome != Plarix::kLoggedIn)
      return Fail(outcome == Plarix::kRefused ? "the backend refused the login"
                                              : "the backend did not answer the login");
    _loggedIn = true;
    engine::Log::Info("ranked sandbox: logged in as " + _wallet);
    FetchConfiguration();
  });
}

void RankedSandbox::FetchConfiguration() {
  Plarix::Instance()->Rquest<ContractAddressListResult>(
      ContractAddressListRquest{}, [this](std::shared_ptr<ContractAddressListResult> r) {
        // The collection address is required, as both the mint and the game start name it; the
        // configuration requested next is optional.
        if (!Plarix::isSuccess(r) || r->data.KLN.empty())
          return Fail("no character collection address from the backend");
        Plarix::AddContractAddresses(r->data);
        _contract = r->data.KLN.front();
        Plarix::Instance()->Rquest<MurboConfigListResult>(
            MurboConfigListRquest{}, [this](std::shared_ptr<MurboConfigListResult> c) {
              // Without the configuration the built-in bonus table applies.
              if (Plarix::isSuccess(c)) Plarix::MurboConfigListResultDatas = c->data;
              if (_game) _game->StartRoutine(MintDemoNft());
            });
      });
}

void RankedSandbox::StartSeasonGame() {
  if (!_game) return;
  EndlessGame* game = _game;
  Plarix::Instance()->Rquest<SeasonCurrentResult>(
      SeasonCurrentRquest{},
      [this](std::shared_ptr<SeasonCurrentResult> season) {
        if (!Plarix::isSuccess(season))
          return Fail("no running season (" + (season ? season->code : "no answer") + ")");
        auto token = LoginToken();
        if (!token) return Fail("the login token could not be signed");
        GameStartRquest rq;
        rq.data.seasonId = std::to_string(season->data.id);
        rq.data.wallet = _wallet;
        rq.data.murboAddress = _tokenId;
        rq.data.token = *token;
        rq.data.contractAddress = _contract;
        // Copied into the inner callback so that the run record carries the same season the game
        // start was requested for.
        const std::string seasonId = rq.data.seasonId;
        Plarix::Instance()->Rquest<GameStartResult>(
            rq,
            [this, seasonId](std::shared_ptr<GameStartResult> start) {
              // An empty game token counts as a refusal, because a run without one would be
              // treated as a practice run.
              if (!Plarix::isSuccess(start) || start->data.empty())
                return Fail("the game start was refused (" + (start ? start->code : "no answer") +
                            ")");
              Install(seasonId, start->data);
            },
            _game);
      },
      game);
}

void RankedSandbox::Install(const std::string& seasonId, const std::string& gameToken) {
  if (!_game) return;
  // As the pre-run check does: the HUD opens, then the run gets its record.
  UIRoot::Instance()->Open<EndlessGamingUI>();
  auto data = std::make_shared<EndlessGameRunTimeData>();
  data->seasonId = seasonId;
  data->gameToken = gameToken;
  data->nft = DemoNft(_contract, _tokenId);
  for (int32_t id :
       {EndlessGamingUI::kRocketId, EndlessGamingUI::kHelmetId, EndlessGamingUI::kMagnetId})
    data->PropsMap[id] = _propsEach;
  // The record is handed over complete, and running() turns true only after that.
  _game->RuntimeData = data;
  _installed = true;
  ++_runsStarted;
}

engine::Routine RankedSandbox::MintDemoNft() {
  using nlohmann::json;
  using wallet::sdk::RpcAnswer;
  using wallet::sdk::RpcRequest;
  wallet::sdk::RpcClient rpc;
  rpc.SetAddress(BuildSettings::Current().WalletRpcAddress);
  // Requests are built before they are awaited (GCC rejects literals in a co_await's braces).
  RpcRequest ask{std::string("eth_accounts"), json::array()};
  RpcAnswer accounts;
  co_await rpc.Call(ask, accounts);
  // An empty account list is treated like no answer: without an unlocked account nobody could send
  // the mint.
  if (!accounts.ok || !accounts.result.is_array() || accounts.result.empty() ||
      !accounts.result[0].is_string()) {
    engine::Log::Info("ranked sandbox: no development chain answers at " + rpc.address() +
                      "; the game starts with token 1");
    StartSeasonGame();
    co_return;
  }
  const std::string owner = accounts.result[0];
  // Only the chain the backend's collection lives on mints; another node is left alone.
  ask = RpcRequest{std::string("eth_getCode"), json::array({_contract, std::string("latest")})};
  RpcAnswer code;
  co_await rpc.Call(ask, code);
  // A node answers "0x" for an address without code, so two characters or fewer mean that no
  // contract is there.
  if (!code.ok || !code.result.is_string() || code.result.get<std::string>().size() <= 2) {
    engine::Log::Info("ranked sandbox: the chain at " + rpc.address() +
                      " does not hold the backend's collection; the game starts with token 1");
    StartSeasonGame();
    co_return;
  }
  json call = json::object();
  call["to"] = _contract;
  // Read before the mint, because this number is taken as the id of the token about to be minted.
  call["data"] = Selector("nextTokenId()");
  ask = RpcRequest{std::string("eth_call"), json::array({call, std::string("latest")})};
  RpcAnswer next;
  co_await rpc.Call(ask, next);
  // mint(address to, string level) of the collection's owner, with the level "dash".
  const std::string level = devserver::ToHex("dash");
  json tx = json::object();
  tx["from"] = owner;
  tx["to"] = _contract;
  // After the selector come the wallet without its "0x", the string's offset (hex 40 = 64 bytes,
  // past the two head words), its length 4, and its bytes. Strings are padded on the right, unlike
  // numbers: "dash" is 64617368 followed by 56 zeros.
  tx["data"] = Selector("mint(address,string)") + Word(_wallet.substr(2)) + Word("40") + Word("4") +
               level + std::string(64 - level.size(), '0');
  RpcAnswer sent;
  if (next.ok && next.result.is_string()) {
    ask = RpcRequest{std::string("eth_sendTransaction"), json::array({tx})};
    co_await rpc.Call(ask, sent);
  }
  // The node may mine a moment after it took the transaction: a bounded number of checks, one
  // a frame.
  RpcAnswer receipt;
  for (int i = 0; i < 600 && sent.ok && sent.result.is_string(); ++i) {
    ask = RpcRequest{std::string("eth_getTransactionReceipt"), json::array({sent.result})};
    co_await rpc.Call(ask, receipt);
    // A null result means not mined yet and keeps the loop going; an error or a receipt ends it.
    if (!receipt.ok || !receipt.result.is_null()) break;
    co_await engine::NextFrame{};
  }
  // A mined transaction can still have reverted, so the receipt's status must be "0x1" as well.
  if (!receipt.ok || !receipt.result.is_object() ||
      receipt.result.value("status", std::string()) != "0x1") {
    // Tested in the order of the steps, so the reason names the first one that failed and not a
    // later one that was never sent.
    const std::string why = !next.ok                   ? next.error
                            : !sent.ok                 ? sent.error
                            : !receipt.ok              ? receipt.error
                            : receipt.result.is_null() ? "no receipt"
                                                       : "the mint failed";
    Fail("the chain did not mint a demo NFT" + (why.empty() ? std::string() : " (" + why + ")"));
    co_return;
  }
  const auto id = wallet::sdk::abi::DecodeUint(next.result.get<std::string>());
  if (!id) {
    Fail("the chain's next token id is not a number");
    co_return;
  }
  // The game start takes the id as decimal text, so a returned word ending in 0a is kept as "10".
  _tokenId = wallet::sdk::Decimal(*id);
  engine::Log::Info("ranked sandbox: the chain minted KLN " + _tokenId + " to " + _wallet);
  StartSeasonGame();
}
