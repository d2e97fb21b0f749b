/*
 * Starts ranked runs against the backend without the login and pre-run screens. Each step runs in
 * the answer to the one before: login, contract addresses, bonus configuration, season, game
 * start, then installing the run record. After the first login, later runs enter at the season
 * step. The scene listener clears the current game, and BeginRun must be called with the new one
 * before another run can start. A failure is remembered and ends the sequence.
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

namespace {

using namespace PlarixApi;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The demo character: an NFT of the first character collection at the "dash" level, whose
// bonus comes from the backend's NFT configuration.
std::shared_ptr<NftData> DemoNft(const std::string& contract) {
  auto nft = std::make_shared<NftData>();
  nft->address = contract;
  nft->tokenId = "1";
  nft->name = "Sandbox runner";
  nft->data.attributes.push_back({"level", "dash", "", "", 0, ""});
  return nft;
}

}  // namespace

RankedSandbox::RankedSandbox(engine::World& world, int32_t propsEach)
    : _world(world), _propsEach(propsEach) {
  // A failure here is not reported yet: without an address the wallet stays empty, and BeginRun
  // turns that into a failure.
  if (auto hex = devserver::RandomHex(32)) _key = devserver::FromHex(*hex).value_or("");
  if (auto address = devserver::AddressOfKey(_key)) _wallet = *address;
  // Takes the last 12 characters of the wallet, or all of it when shorter; for 42 characters the
  // cut starts at 30.
  _uuid = "sandbox-" + _wallet.substr(_wallet.size() > 12 ? _wallet.size() - 12 : 0);
  _chain = BuildSettings::Current().IsTest ? "bsc-testnet" : "bsc";
  const std::string wallet = _wallet;
  // This hook owns a copy of the wallet, while the next one captures this object; the destructor
  // clears both.
  RunHandOver::CurrentAccount = [wallet] { return wallet; };
  RunHandOver::OnEndAnswer = [this](const RunHandOver::EndAnswer& a) { _answer = a; };
  // Every load of the run scene (Next, Back, a tip's or the notice's reload) is another run.
  _sceneListener = _world.OnSceneLoaded([this](const std::string& scene) {
    // With the game cleared, a login or configuration answer still on its way stops at the null
    // checks in StartSeasonGame and Install.
    if (scene != "EndLess") return;
    _installed = false;
    _game = nullptr;
  });
}

RankedSandbox::~RankedSandbox() {
  _world.RemoveSceneLoaded(_sceneListener);
  RunHandOver::CurrentAccount = nullptr;
  RunHandOver::OnEndAnswer = nullptr;
}

void RankedSandbox::Fail(std::string why) {
  engine::Log::Error("ranked sandbox: " + why);
  // Nothing resets this, so after one failure BeginRun returns early for the rest of this object's
  // life.
  _failure = std::move(why);
  // In a window the player sees why nothing starts.
  if (NormalTipUI* tip = UIRoot::Instance()->Open<NormalTipUI>())
    tip->SetTips(std::string(NormalTipUI::kServerBusy), false, nullptr);
}

std::optional<std::string> RankedSandbox::LoginToken() const {
  // Signed anew with the current time on each call; the login and every game start get their own
  // token.
  return devserver::MakeLoginToken(_key, _chain, _uuid, NowMs());
}

void RankedSandbox::BeginRun(EndlessGame* game) {
  _game = game;
  _installed = false;
  // Dropped so that endAnswer() speaks of this run and not the previous one.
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
        // An empty list counts as a failure because its first entry is read below, for the game
        // start and the demo NFT.
        if (!Plarix::isSuccess(r) || r->data.KLN.empty())
          return Fail("no character collection address from the backend");
        Plarix::AddContractAddresses(r->data);
        _contract = r->data.KLN.front();
        Plarix::Instance()->Rquest<MurboConfigListResult>(
            MurboConfigListRquest{}, [this](std::shared_ptr<MurboConfigListResult> c) {
              // Without the configuration the built-in bonus table applies.
              if (Plarix::isSuccess(c)) Plarix::MurboConfigListResultDatas = c->data;
              StartSeasonGame();
            });
      });
}

void RankedSandbox::StartSeasonGame() {
  if (!_game) return;
  // The game is handed over with the request, as RunHandOver::Start does, to tie the answer to
  // this scene.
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
        rq.data.murboAddress = "1";
        rq.data.token = *token;
        rq.data.contractAddress = _contract;
        // Kept for the run record, so that the end report names the same season the game was
        // started in.
        const std::string seasonId = rq.data.seasonId;
        Plarix::Instance()->Rquest<GameStartResult>(
            rq,
            [this, seasonId](std::shared_ptr<GameStartResult> start) {
              // An empty token is refused even on success: RunHandOver would take the run for
              // practice and send no end report.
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
  data->nft = DemoNft(_contract);
  for (int32_t id :
       {EndlessGamingUI::kRocketId, EndlessGamingUI::kHelmetId, EndlessGamingUI::kMagnetId})
    data->PropsMap[id] = _propsEach;
  // Assigned only once the record is complete, so the game does not see it half filled; running()
  // turns true after that.
  _game->RuntimeData = data;
  _installed = true;
  ++_runsStarted;
}
